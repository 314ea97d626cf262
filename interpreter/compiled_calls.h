// The call of a body run without its frame, shared by exec's I_CALL and
// the call a store or an operand takes (call, compiled_natives.cpp).
#pragma once

#include "interpreter/compiled_internal.h"
#include "interpreter/eval_internal.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

// A call of a body run without its frame (I_CALL): its arguments
// computed (Locals: an argument's or a local's slot read in line, without
// exec), written into the callee's slots at the stack's top, and its root
// run there by run_root(q, slots).
template <bool Locals, class Root>
[[gnu::always_inline]] inline Cell call_body(const Program& p, const Ins& in, Cell* frame, Root run_root) {
    const Program& q = *p.callees[in.a];
    if (!call_entered()) [[unlikely]]
        return FELL_BACK;
    Cell* slots = stack::reg.top;
    const uint32_t* arg = p.lists.data() + in.b;
    for (uint32_t k = 0; k < in.count; k++) {
        Cell v;
        if constexpr (Locals) {  // written in place: a local's or a global's copy costs least so
            const Ins& a = p.code[arg[k]];
            if (a.op == I_LOCAL) {
                slots[k] = frame[a.a];
            } else if (a.op == I_GLOBAL) {
                const Cell* w = word_value(p, a.a);
                slots[k] = w ? *w : FELL_BACK;
            } else {
                slots[k] = exec(p, arg[k], frame);
            }
            v = slots[k];
        } else {
            v = exec(p, arg[k], frame);
        }
        TypeBit bit = TYPE_BITS.of[cell::type(&v)];
        if (fell_back(v) || !(typeset::words(&p.entries[in.c + k])[bit.word] & bit.mask)) [[unlikely]] {
            stack::reg.top = slots;
            return FELL_BACK;
        }
        if constexpr (!Locals) slots[k] = v;
        stack::reg.top = slots + k + 1;
    }
    if (in.int_op) [[unlikely]]  // the slots past the arguments
        for (const Cell& pad : q.pads) *stack::reg.top++ = pad;
    Cell out = run_root(q, slots);
    stack::reg.top = slots;
    regs.depth--;
    return out;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
