// An operator's operands read as exec reads them, a call's argument as its
// gathering checks it, and a condition's truth, shared by exec, the calls
// of natives, the changes made in place and the sites that take a condition
// without its logic! cell (a branch, a case).
#pragma once

#include "interpreter/compiled_internal.h"
#include "interpreter/eval_internal.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

// A word's value read in place (I_GLOBAL), a fall back where it holds none
// a word simply pushes.
Cell global(const Program& p, uint32_t x);

// An operand whole (a left one is never O_INT). Words: a word's integer
// read in place (a condition's field of a method's object, x > 1000).
template <bool Words = false>
[[gnu::always_inline]] inline bool operand(const Program& p, uint8_t mode, uint32_t x, Cell* frame, Cell* c) {
    if (mode == O_INT) {
        *c = Cell{T_INTEGER, 0, x, 0};
        return true;
    }
    if (mode == O_EXPR)
        *c = exec(p, x, frame);
    else if (mode == O_LOCAL) [[likely]]
        *c = frame[x];
    else if (const Cell* at = p.slots[x]; Words && at && cell::type(at) == T_INTEGER)
        *c = *at;
    else  // O_GLOBAL: a word of the global context or an object
        *c = global(p, x);
    return cell::type(c) == T_INTEGER;  // false for a fall back too (type 0)
}

// An operator's operands, each computed once whatever they turn out to
// be (a chain of operators that is not of integers must cost its length,
// not two to the power of it): true when both are integers; an operand
// that fell back leaves type 0 in its cell (the right one is then not
// computed).
template <bool Words = false>
[[gnu::always_inline]] inline bool int_pair(const Program& p, const Ins& in, Cell* frame, Cell* l, Cell* r) {
    if (!operand<Words>(p, in.count, in.a, frame, l)) [[unlikely]] {
        if (fell_back(*l)) *r = FELL_BACK;
        else operand<Words>(p, in.rmode, in.b, frame, r);
        return false;
    }
    return operand<Words>(p, in.rmode, in.b, frame, r);
}

// A comparison as a branch's or a case's condition, without its logic!
// cell: 1 true, 0 false, -1 a run that fell back. Words: a word's integer
// read in place (operand).
template <bool Words = false>
[[gnu::always_inline]] inline int compare(const Program& p, const Ins& in, Cell* frame) {
    Cell lc, rc;
    if (!int_pair<Words>(p, in, frame, &lc, &rc)) [[unlikely]]
        return compare_other(p, in, lc, rc);
    int32_t l = cell::get_int(&lc), r = cell::get_int(&rc);
    switch (in.int_op) {
    case INT_EQUAL: return l == r;
    case INT_NOT_EQUAL: return l != r;
    case INT_LESSER: return l < r;
    case INT_LESSER_OR_EQUAL: return l <= r;
    case INT_GREATER: return l > r;
    default: return l >= r;
    }
}

// An argument of a call (its Arg record) into *v, checked against its
// entry as the general path's gathering checks it (a literal read in
// place was checked as it was compiled): false when it falls back, is
// refused (the general path then raises) or a word after it holds an op!
// now.
[[gnu::always_inline]] inline bool argument(const Program& p, const uint32_t* a, const Cell& entry, Cell* frame,
                                            Cell* v) {
    if (a[2] != Arg::NO_GUARD) {
        const Cell* w = p.slots[a[2]];
        if (!w || cell::type(w) == T_OP) return false;
    }
    switch (a[0]) {
    case O_LIT: *v = p.literals[a[1]]; return true;
    case O_LOCAL: *v = frame[a[1]]; break;
    case O_GLOBAL: {
        const Cell* w = word_value(p, a[1]);
        if (!w) return false;
        *v = *w;
        break;
    }
    default: {
        const Ins& i = p.code[a[1]];
        if (i.op == I_ARITH && !frame) {  // a loop block's: its operands are no frame's
            Cell c;  // not at v, which may be the top that a call in it takes
            if (!int_tree(p, i, &c)) return false;
            *v = c;
            break;
        }
        *v = i.op == I_ANSWER ? answer(p, i, frame) : exec(p, a[1], frame);
        if (fell_back(*v)) return false;
    }
    }
    TypeBit bit = TYPE_BITS.of[cell::type(v)];
    return typeset::words(&entry)[bit.word] & bit.mask;
}

// A condition's truth as if, either, unless, while and case take it: 1
// true, 0 false, -1 where the run fell back or the condition is unset (the
// native's error). The one home of that test. A comparison answers
// without its logic! cell; any other condition's value is read by
// value(x): exec, or direct_value where the caller spares exec's dispatch.
// Where held is given, the condition's value (a comparison's as its
// logic!) is left there for a caller that passes it on.
template <class Value>
[[gnu::always_inline]] inline int truth(const Program& p, uint32_t x, Cell* frame, Value value,
                                        Cell* held = nullptr) {
    const Ins& c = p.code[x];
    if (c.op == I_COMPARE) {
        const int t = compare<true>(p, c, frame);
        if (held) *held = Cell{T_LOGIC, uint32_t(t), 0, 0};
        return t;
    }
    const Cell v = value(x);
    if (held) *held = v;
    return fell_back(v) || cell::type(&v) == T_UNSET ? -1 : int(logic::is_truthy(&v));
}

// An I_CASE's pair (a condition's instruction, its block's) whose condition
// is the first truthy one, given to taken; none where none is; a fall back
// where the general path would meet a stack's limit or a condition is unset
// (the native's error). A condition that is a literal or a word is read
// without exec's dispatch, a comparison without its logic! cell.
template <class Taken>
[[gnu::always_inline]] inline Cell case_taken(const Program& p, const Ins& in, Cell* frame, Taken taken) {
    const uint32_t* x = p.lists.data() + in.a;
    if (site_full(x + 2 * in.count)) return FELL_BACK;
    for (uint32_t k = 0; k < in.count; k++, x += 2) {
        const int t = truth(p, x[0], frame, [&](uint32_t y) { return direct_value(p, y, frame); });
        if (t < 0) return FELL_BACK;
        if (t) return taken(x);
    }
    return Cell{T_NONE, 0, 0, 0};
}

// An I_SWITCH's pair (a key's literal, its block's instruction) whose key
// equals the value (into *value), given to taken; where no key does (a
// value of another type), its default's (the last pair, int_op 1) or
// none; none where no block follows the key; a fall back at a stack's
// limit or an unset value.
template <class Taken>
[[gnu::always_inline]] inline Cell switch_taken(const Program& p, const Ins& in, Cell* frame, Cell* value,
                                                Taken taken) {
    const uint32_t* x = p.lists.data() + in.b;
    if (site_full(x + 2 * in.count)) return FELL_BACK;
    Cell v = direct_value(p, in.a, frame);
    if (fell_back(v) || cell::type(&v) == T_UNSET) return FELL_BACK;
    *value = v;
    const uint32_t keys = in.count - in.int_op;
    if (cell::type(&v) == T_INTEGER) {
        for (uint32_t k = 0; k < keys; k++, x += 2) {
            if (cell::get_int(&p.literals[x[0]]) != cell::get_int(&v)) continue;
            return x[1] == UINT32_MAX ? Cell{T_NONE, 0, 0, 0} : taken(x);
        }
    }
    if (in.int_op) return taken(p.lists.data() + in.b + 2 * keys);
    return Cell{T_NONE, 0, 0, 0};
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
