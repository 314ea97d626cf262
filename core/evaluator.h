// The evaluator's services that the modules below it need: running an
// object's body once, calling a handler from code that cannot test for a
// pending exit (a change handler), the argument list of a callable's spec,
// the code being run, and taking a halt inside a blocking call. The
// evaluator installs them when it starts (interp::init); a module below
// calls them here and so never depends on the evaluator itself.
#pragma once
#include <cstdint>

#include "kernel/attention.h"
#include "kernel/cell.h"

namespace zel {
namespace evaluator {

struct Services {
    // The block run once where it stands, unnamed, its last value left on
    // top (interp::eval_once).
    void (*eval_once)(const Cell* block);
    void (*invoke_raising)(const Cell* callable, const Cell* name, const Cell* args, uint32_t count);
    // A call whose cells set the refinements too (interp::invoke_positional);
    // the caller tests exits::pending() after it.
    void (*invoke_positional)(const Cell* callable, const Cell* name, const Cell* args, uint32_t count);
    Node (*prepare_spec)(const Cell* callable);
    Cell (*current_code)();
    // Takes the halt asked for now, as a safe point would (see take_due_halt).
    void (*take_halt)();
};

// The evaluator installs its own; until then each raises internal not-done.
extern Services services;

inline void eval_once(const Cell* block) { services.eval_once(block); }
inline void invoke_raising(const Cell* callable, const Cell* name, const Cell* args, uint32_t count) {
    services.invoke_raising(callable, name, args, count);
}
inline void invoke_positional(const Cell* callable, const Cell* name, const Cell* args, uint32_t count) {
    services.invoke_positional(callable, name, args, count);
}
inline Node prepare_spec(const Cell* callable) { return services.prepare_spec(callable); }
inline Cell current_code() { return services.current_code(); }
// A blocking call (a wait, a transfer, a child waited for) that a halt asked
// for from outside (Ctrl-C) ended early calls this on its way out, so the
// halt is taken there rather than at the next safe point, after the call's
// answer was used. The word halt's exit travels as the exception to the
// evaluation that takes it; nothing happens while no halt is due.
inline void take_due_halt() {
    if (attention::has(attention::HALT)) services.take_halt();
}

}  // namespace evaluator
}  // namespace zel
