// State the output natives leave for the console, and same?'s test.
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace natives {

// 1 after print, 0 after prin: whether the cursor stands at the start of a
// line once the last of them has written.
extern int32_t last_line_end;

// same?: whether the two values have the same identity (it neither raises
// nor allocates).
bool is_same(const Cell* a, const Cell* b);

}  // namespace natives
}  // namespace zel
