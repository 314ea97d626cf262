// Raising language errors: builds the error value for an id of the catalog with
// up to three argument values, and throws it to the nearest frame that catches
// errors (or ends the process with the error report when none does). Both
// are defined with the error! type (core/support.cpp).
#pragma once
#include "kernel/error_ids.h"
#include "kernel/cell.h"

namespace zel {
namespace error {

[[noreturn]] void raise(Err id, const Cell* arg1 = nullptr, const Cell* arg2 = nullptr,
                        const Cell* arg3 = nullptr);
// The same with one argument, the file! of a path given as UTF-8 text (for
// the layers below the strings, which name a file they failed on).
[[noreturn]] void raise_on_file(Err id, const char* path, uint32_t length);

}  // namespace error
}  // namespace zel
