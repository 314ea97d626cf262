// Prepared forms run expression by expression: chain values from leaves and
// operator steps, slot and field caches.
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

// The field a path names as field_ref finds it, its cache filled (see
// prepared::FieldCache): the slot, or null when field_ref finds none.
[[gnu::noinline]] Cell* fill_field(const Cell* path, bool setting, prepared::FieldCache& c) {
    FieldRef fr;
    c.epoch = 0;
    if (!field_ref(path, setting, &fr) && !(bind_field(path, setting) && field_ref(path, setting, &fr))) return nullptr;
    SeriesBuffer* b = code_buffer(path);
    const Cell* cells = series::cells(b) + cell::series_index(path);
    c.extent = extent_of(b);
    c.cells[0] = cells[0];
    c.cells[1] = cells[1];
    c.object = *fr.object;
    c.word = prepared::cache_for(cells, false);
    c.slot = fr.slot;
    c.mark = field_mark(fr.object, fr.element);
    c.epoch = node::epoch;
    return fr.slot;
}

// The field a path names through its cache, as field_ref answers it: the
// slot, or null. A field read must not be unset (object_slot's test, made
// here on each hit); a field assigned has no change handlers, which the
// object's cell tells. Sanitizer builds ask field_ref on every hit and
// abort when the cache is stale.
inline Cell* cached_field(const Cell* path, prepared::FieldCache& c, bool setting) {
    SeriesBuffer* b = code_buffer(path);
    const Cell* cells = series::cells(b) + cell::series_index(path);
    if (c.epoch != node::epoch || extent_of(b) != c.extent || !same_bits(cells, c.cells) ||
        !same_bits(cells + 1, c.cells + 1))
        return fill_field(path, setting, c);
    const Cell* object = cached_slot(c.cells, c.word);
    if (!object || !same_bits(object, &c.object)) return fill_field(path, setting, c);
#ifdef ZEL_CHECK_PREPARED
    FieldRef fr;
    bool found = field_ref(path, setting, &fr);
    if (found != (setting || cell::type(c.slot) != T_UNSET) || (found && fr.slot != c.slot)) {
        std::fprintf(stderr, "zel: a remembered field slot is stale\n");
        std::abort();
    }
#endif
    return setting || cell::type(c.slot) != T_UNSET ? c.slot : nullptr;
}

}  // namespace

namespace detail {

[[gnu::noinline]] const Cell* field_value(const prepared::Leaf& l) {
    const Cell* value = cached_field(&l.cell, *l.field, false);
    return value && word_class(value) == WORD_PUSH ? value : nullptr;
}

[[gnu::noinline]] bool assign_field(Form* f, const prepared::Expr& e, const Cell* value) {
    prepared::FieldCache& c = *f->fields[e.field];
    Cell* target = cached_field(&e.word, c, true);
    if (!target) return false;
    set_field(target, c.mark, value);
    return true;
}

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
