// Prepared forms run expression by expression: chain values from leaves and
// operator steps and slot caches.
#include "interpreter/eval_forms_internal.h"

namespace zel {
namespace interp {

namespace detail {

// The integer case of an operator's fast path: add, subtract, multiply,
// remainder and the comparisons, when both its arguments take integer!.
prepared::IntOp int_op_of(FastOp f) {
    if (!(f.takes & TAKES_INTEGER)) return prepared::INT_NONE;
    if (f.fast.kind == FAST_COMPARE) {
        switch (f.fast.op) {
        case actions::OP_EQUAL:
        case actions::OP_STRICT_EQUAL: return prepared::INT_EQUAL;
        case actions::OP_NOT_EQUAL: return prepared::INT_NOT_EQUAL;
        case actions::OP_LESSER: return prepared::INT_LESSER;
        case actions::OP_LESSER_OR_EQUAL: return prepared::INT_LESSER_OR_EQUAL;
        case actions::OP_GREATER: return prepared::INT_GREATER;
        case actions::OP_GREATER_OR_EQUAL: return prepared::INT_GREATER_OR_EQUAL;
        default: return prepared::INT_NONE;
        }
    }
    if (f.fast.kind != FAST_ARITH) return prepared::INT_NONE;
    switch (f.fast.op) {
    case actions::ARITH_ADD: return prepared::INT_ADD;
    case actions::ARITH_SUBTRACT: return prepared::INT_SUBTRACT;
    case actions::ARITH_MULTIPLY: return prepared::INT_MULTIPLY;
    case actions::ARITH_REMAINDER: return prepared::INT_REMAINDER;
    default: return prepared::INT_NONE;
    }
}

[[gnu::noinline]] void learn_fast(prepared::OpStep& s, const Cell* op) {
    FastOp f = memo_operator(op);
    s.fast = {uint8_t(f.fast.kind), f.fast.op, f.takes};
    s.int_op = int_op_of(f);
    s.fast_known = true;
}

}  // namespace detail

namespace {

// Two integers under an operator's integer case, into out (which may be
// the left one), as binary_inline answers them in place of the left one;
// false on an overflow, which the generic path turns into a float!, and on
// a remainder the generic path refuses (by zero, or of the least integer
// by -1).
// The arithmetic cases (an integer! answer) apart: a op b into r.
inline bool is_int_arith(uint8_t op) { return op >= prepared::INT_ADD && op <= prepared::INT_REMAINDER; }

// A buffer's head and tail as one word (see prepared::holds).
inline uint64_t extent_of(const SeriesBuffer* b) {
    uint64_t extent;
    std::memcpy(&extent, &b->head, sizeof extent);
    return extent;
}

}  // namespace

namespace detail {

}  // namespace detail

namespace {

// The call's value from what the form keeps of it, or null.
inline const Cell* inline_call_value(const prepared::InlineCall* ic, Cell* out) {
    const Cell* action = same_callable(&ic->word, ic->word_cache, &ic->callable);
    if (!action) return nullptr;
    const Cell* args[2];
    for (uint32_t k = 0; k < ic->arity; k++) {
        const Cell* a = ic->args + k;
        if (cell::type(a) == T_WORD) {
            a = cached_slot(a, ic->arg_caches[k]);
            if (!a || word_class(a) != WORD_PUSH) return nullptr;
        }
        if (!entry_takes(ic->entries + k, cell::type(a))) return nullptr;
        args[k] = a;
    }
    return fast_answer(fast_action(cell::callable_index(action)), args[0], args[ic->arity - 1], out) ? out : nullptr;
}

}  // namespace

namespace detail {

[[gnu::noinline]] const Cell* inline_operand_value(const prepared::Leaf& l, Cell* out) {
    return inline_call_value(l.inline_call, out);
}

[[gnu::noinline]] bool chain_into(Form* f, const prepared::Chain& ch, Cell* out) {
    return chain_value(f, ch, out);
}

}  // namespace detail


}  // namespace interp
}  // namespace zel
