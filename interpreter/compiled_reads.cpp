// Compiled programs' reads of values that the natives' frames would only
// hold: a comparison of values other than two integers, answered as the
// comparison's native answers it where its compare action can neither
// raise, allocate nor reach code for the values met, with no frame (none
// could be seen); any other values miss, counted, so that a body that keeps
// missing compiles again (see answer_misses). The comparison natives' calls
// (equal?, lesser? ...: I_ANSWER) are answered so too.
#include "interpreter/compiled_internal.h"

#include "core/hashtable_text.h"
#include "core/type_groups.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

namespace {

// The values whose compare action, against any value of these, reads two
// cells or two texts and answers: it raises nothing (values it cannot
// compare answer NOT_COMPARABLE, which compare raises under an ordering),
// allocates nothing and reaches no code. Money, blocks, objects, maps and
// the rest are left to the native's call.
constexpr types::Mask QUIET_COMPARE = types::ANY_STRING | types::ANY_WORD | types::bit(T_ISSUE) |
                                      types::bit(T_INTEGER) | types::bit(T_FLOAT) | types::bit(T_PERCENT) |
                                      types::bit(T_TIME) | types::bit(T_CHAR) | types::bit(T_NONE) |
                                      types::bit(T_LOGIC) | types::bit(T_DATATYPE);

}  // namespace

void answer_missed(const Program& p) {
    count_miss(p, p.answer_misses, MAX_ANSWER_MISSES);
}

namespace {

// Two string!s compared for equality (=, <> and ==: op) as their compare
// action compares them (string::is_equal_part), where both are of
// one-byte units: the same position, or texts of the same length and
// characters (folded to upper case but under ==). 1 true, 0 false, -1
// for wider texts.
[[gnu::always_inline]] inline int narrow_equality(int32_t op, const Cell* l, const Cell* r) {
    const SeriesBuffer* a = node::buffer(cell::series_node(l));
    const SeriesBuffer* b = node::buffer(cell::series_node(r));
    if (series::unit(a) != 1 || series::unit(b) != 1) return -1;
    bool same = cell::series_node(l) == cell::series_node(r) && cell::series_index(l) == cell::series_index(r);
    if (!same) {
        const hashtable::Span x = hashtable::narrow_span(a, uint32_t(std::max(cell::series_index(l), 0)));
        const hashtable::Span y = hashtable::narrow_span(b, uint32_t(std::max(cell::series_index(r), 0)));
        same = x.count == y.count && hashtable::same_narrow(x.p, y.p, x.count, op == actions::OP_STRICT_EQUAL);
    }
    return op == actions::OP_NOT_EQUAL ? !same : same;
}

// op (a compare action's, 0 to 6) applied to l and r as the comparison's
// native answers: 1 true, 0 false, -1 where it is not answered here. Two
// integers, and an ordering of an integer or a float and a float (as the
// float compare action orders them: exactly, every ordering with a NaN
// false), without the action's call; values of QUIET_COMPARE through it.
[[gnu::always_inline]] inline int compare_cells(int32_t op, const Cell* l, const Cell* r) {
    bool answer;
    if (actions::compare_inline(op, l, r, &answer)) return answer;
    double a, b;
    if (op >= actions::OP_LESSER && actions::float_pair(l, r, &a, &b)) {
        switch (op) {
        case actions::OP_LESSER: return a < b;
        case actions::OP_LESSER_OR_EQUAL: return a <= b;
        case actions::OP_GREATER: return a > b;
        default: return a >= b;
        }
    }
    if (!types::in(QUIET_COMPARE, cell::type(l)) || !types::in(QUIET_COMPARE, cell::type(r))) return -1;
    if (op <= actions::OP_STRICT_EQUAL && cell::type(l) == T_STRING && cell::type(r) == T_STRING) {
        const int same = narrow_equality(op, l, r);
        if (same >= 0) return same;
    }
    return actions::compare_answer(const_cast<Cell*>(l), const_cast<Cell*>(r), op);
}

}  // namespace

[[gnu::noinline]] int compare_other(const Program& p, const Ins& in, Cell l, Cell r) {
    if (fell_back(l) || fell_back(r)) return -1;  // the operand's own site counted it
    const int v = compare_cells(int32_t(in.c), &l, &r);
    if (v < 0) [[unlikely]]  // the native raises (an ordering of values it cannot compare), or may
        answer_missed(p);
    return v;
}

bool compared_in_line(uint8_t op, const Cell* l, const Cell* r, Cell* out) {
    const int v = compare_cells(op, l, r);
    if (v < 0) return false;
    *out = Cell{T_LOGIC, uint32_t(v), 0, 0};
    return true;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
