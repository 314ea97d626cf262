// The machine-stack floor of each thread, found on its first check.
#include "kernel/stack_guard.h"

#include <algorithm>

#include "kernel/fail.h"
#include "platform/process.h"

namespace zel {
namespace stack_guard {

constinit thread_local uintptr_t floor = UINTPTR_MAX;
constinit thread_local uintptr_t evaluator_floor = UINTPTR_MAX;
static constinit thread_local bool found = false;
// The low end of the stack the floors were found on: a thread may switch to
// another stack (the large one the system runs on), where they mean nothing.
static constinit thread_local uintptr_t found_low = 0;

static uintptr_t find_floor(uintptr_t here, uintptr_t low, size_t budget) {
    uintptr_t by_budget = here > budget ? here - budget : 0;
    uintptr_t by_margin = low && here - low > MARGIN ? low + MARGIN : 0;
    return std::max(by_budget, by_margin);
}

void reached(const char* id, bool evaluator) {
    uintptr_t here = stack_point();
    uintptr_t low = 0;
    if (found) {
        low = platform::stack_low_end();
        found = low == found_low;
    }
    if (!found) {
        found = true;
        if (!low) low = platform::stack_low_end();
        found_low = low;
        floor = find_floor(here, low, BUDGET);
        evaluator_floor = find_floor(here, low, EVALUATOR_BUDGET);
        if (here >= (evaluator ? evaluator_floor : floor)) return;
    }
    fail::internal(id);
}

}  // namespace stack_guard
}  // namespace zel
