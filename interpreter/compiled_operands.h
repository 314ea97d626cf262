// An operator's operands read as exec reads them and a comparison's truth,
// shared by exec and the sites that take a condition without its logic!
// cell (a branch, a case).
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

// An operand whole (a left one is never O_INT).
[[gnu::always_inline]] inline bool operand(const Program& p, uint8_t mode, uint32_t x, Cell* frame, Cell* c) {
    if (mode == O_INT) {
        *c = Cell{T_INTEGER, 0, x, 0};
        return true;
    }
    if (mode == O_EXPR)
        *c = exec(p, x, frame);
    else if (mode == O_LOCAL) [[likely]]
        *c = frame[x];
    else  // O_GLOBAL: a word of the global context or an object
        *c = global(p, x);
    return cell::type(c) == T_INTEGER;  // false for a fall back too (type 0)
}

// An operator's operands, each computed once whatever they turn out to
// be (a chain of operators that is not of integers must cost its length,
// not two to the power of it): true when both are integers; an operand
// that fell back leaves type 0 in its cell (the right one is then not
// computed).
[[gnu::always_inline]] inline bool int_pair(const Program& p, const Ins& in, Cell* frame, Cell* l, Cell* r) {
    if (!operand(p, in.count, in.a, frame, l)) [[unlikely]] {
        if (fell_back(*l)) *r = FELL_BACK;
        else operand(p, in.rmode, in.b, frame, r);
        return false;
    }
    return operand(p, in.rmode, in.b, frame, r);
}

// A comparison as a branch's or a case's condition, without its logic!
// cell: 1 true, 0 false, -1 a run that fell back.
[[gnu::always_inline]] inline int compare(const Program& p, const Ins& in, Cell* frame) {
    Cell lc, rc;
    if (!int_pair(p, in, frame, &lc, &rc)) [[unlikely]]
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

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
