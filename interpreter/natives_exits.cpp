// The exit natives (break, continue, exit, return, throw) and the natives
// that take exits (catch, try).
//
// None of them costs a C++ exception: an exit places the frames and leaves
// its code pending (core/exits.h), and catch and try look at that
// code after the block they evaluate. Only errors arrive as the exception.
#include "core/exits.h"
#include "kernel/raise.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/error.h"
#include "interpreter/eval.h"
#include "interpreter/natives.h"
#include "interpreter/natives_system.h"
#include "interpreter/trace.h"

namespace zel {
namespace natives {
namespace system {

using stack::reg;

void break_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_break, refinements);
    stack::throw_break(used(refinements, 0), false);
}

void continue_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_continue, refinements);
    stack::throw_break(false, true);
}

void exit_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_exit, refinements);
    stack::throw_return(false, false);
}

void return_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_return, refinements);
    stack::throw_return(true, false);
}

// The value and its name (none without /name) are the two cells the catch
// frame receives.
void throw_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_throw, refinements);
    reg.base[1] = used(refinements, 0) ? reg.base[refinements[0]] : statics::none_cell;
    reg.top = reg.base + 2;
    if (interp::is_tracing()) interp::trace_throw();
    stack::throw_value(EXIT_THROW);
}

// A throw reaches the catch frame only when the catch takes it
// (stack::throw_value passes by the others).
void catch_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_catch, refinements);
    Cell block = reg.base[0];
    const Cell* names = used(refinements, 0) ? reg.base + refinements[0] : nullptr;
    const Cell* name = words::word(words::W_catch_);
    stack::Frame* frame = stack::enter_catch(name, names);
    interp::eval(name, &block, true);
    uint32_t code = exits::pending();
    if (code == EXIT_NONE) {
        stack::leave_last();
        return;
    }
    if (code != EXIT_THROW || stack::top_frame() != frame) return;
    exits::clear();
    stack::keep();
    if (interp::is_tracing()) interp::trace_catch();
    stack::leave_last();
}

// Without /all a try frame takes errors and lets every pending exit pass;
// with /all a barrier frame turns those exits into their errors, so the
// error is what try answers.
void try_(bool check, const int32_t* refinements) {
    if (check) check_args(NAT_try, refinements);
    Cell block = reg.base[0];
    bool keep = used(refinements, 1);
    const Cell* name = words::word(words::W_try_);
    if (used(refinements, 0)) stack::enter_eval(name);
    else stack::enter_try(name);
    bool failed = exits::catch_error([&] { interp::eval(name, &block, true); });
    if (failed) {
        stack::adjust_result();
        if (keep) error::fill_stack(reg.base);
        return;
    }
    if (exits::pending()) return;
    stack::leave_last();
}

}  // namespace system
}  // namespace natives
}  // namespace zel
