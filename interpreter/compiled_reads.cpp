// Compiled programs' reads of values that the natives' frames would only
// hold: a comparison of values other than two integers, answered as the
// comparison's native answers it. Where its compare action can neither
// raise, allocate nor reach code for the values met, it is made in line
// with no frame (none could be seen); two strings of one-byte units are
// compared in line without the action's call. Values whose compare action
// reads deeper (blocks, objects, maps ...) are compared by the action above
// a barrier frame: an error it raises is undone, and the comparison misses,
// counted, so that a body that keeps missing compiles again (see
// answer_misses); no error, and the body stays compiled whatever it
// compares. The comparison natives' calls (equal?, lesser? ...: I_ANSWER)
// are answered so too.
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
// the rest are compared above a barrier (compared_reading).
constexpr types::Mask QUIET_COMPARE = types::ANY_STRING | types::ANY_WORD | types::bit(T_ISSUE) |
                                      types::bit(T_INTEGER) | types::bit(T_FLOAT) | types::bit(T_PERCENT) |
                                      types::bit(T_TIME) | types::bit(T_CHAR) | types::bit(T_NONE) |
                                      types::bit(T_LOGIC) | types::bit(T_DATATYPE);

}  // namespace

void answer_missed(const Program& p) {
    count_miss(p, p.answer_misses, MAX_ANSWER_MISSES);
}

namespace {

// Two string!s compared (op: a compare action's, 0 to 6) as their compare
// action compares them (string::is_equal_part), where both are of
// one-byte units: for equality the same position, or texts of the same
// length and characters (folded to upper case but under ==); an ordering
// by the first characters that differ, folded, else the shorter first. 1
// true, 0 false, -1 for wider texts.
[[gnu::always_inline]] inline int narrow_texts(int32_t op, const Cell* l, const Cell* r) {
    const SeriesBuffer* a = node::buffer(cell::series_node(l));
    const SeriesBuffer* b = node::buffer(cell::series_node(r));
    if (series::unit(a) != 1 || series::unit(b) != 1) return -1;
    const bool equality = op <= actions::OP_STRICT_EQUAL;
    if (equality && cell::series_node(l) == cell::series_node(r) && cell::series_index(l) == cell::series_index(r))
        return op != actions::OP_NOT_EQUAL;
    const hashtable::Span x = hashtable::narrow_span(a, uint32_t(std::max(cell::series_index(l), 0)));
    const hashtable::Span y = hashtable::narrow_span(b, uint32_t(std::max(cell::series_index(r), 0)));
    if (equality) {
        const bool same =
            x.count == y.count && hashtable::same_narrow(x.p, y.p, x.count, op == actions::OP_STRICT_EQUAL);
        return op == actions::OP_NOT_EQUAL ? !same : same;
    }
    const int32_t order = hashtable::order_narrow(x.p, x.count, y.p, y.count, true);
    switch (op) {
    case actions::OP_LESSER: return order < 0;
    case actions::OP_LESSER_OR_EQUAL: return order <= 0;
    case actions::OP_GREATER: return order > 0;
    default: return order >= 0;
    }
}

// op applied to values whose compare action reads more than two cells or
// texts (blocks compared deeply, objects field by field, maps pair by
// pair, and the other values outside QUIET_COMPARE): it runs no code and
// writes nothing of the values, but it may raise (a nesting too deep for
// the cycle stack), so it is made above a barrier frame, an error undone
// into no answer (-1) for the general path to raise in its own frames.
// -1 too where the stacks have no room for the frame or a trace is on.
[[gnu::noinline]] int compared_reading(int32_t op, const Cell* l, const Cell* r) {
    if (stack::reg.top + 2 >= stack::reg.limit || stack::reg.call_top + 2 >= stack::reg.call_limit || is_tracing())
        return -1;
    int v = -1;
    if (!undone_on_error(anon(), [&] { v = actions::compare_answer(const_cast<Cell*>(l), const_cast<Cell*>(r), op); }))
        return -1;
    return v;
}

// op (a compare action's, 0 to 6) applied to l and r as the comparison's
// native answers: 1 true, 0 false, -1 where it is not answered here. Two
// integers, and an ordering of an integer or a float and a float (as the
// float compare action orders them: exactly, every ordering with a NaN
// false), and two strings of one-byte units without the action's call;
// values of QUIET_COMPARE through it, any other above a barrier.
[[gnu::always_inline]] inline int compare_cells(int32_t op, const Cell* l, const Cell* r) {
    bool answer;
    if (actions::compare_inline(op, l, r, &answer)) return answer;
    if (cell::type(l) == T_STRING && cell::type(r) == T_STRING) {
        const int answer = narrow_texts(op, l, r);
        if (answer >= 0) return answer;
    }
    double a, b;
    if (op >= actions::OP_LESSER && actions::float_pair(l, r, &a, &b)) {
        switch (op) {
        case actions::OP_LESSER: return a < b;
        case actions::OP_LESSER_OR_EQUAL: return a <= b;
        case actions::OP_GREATER: return a > b;
        default: return a >= b;
        }
    }
    if (!types::in(QUIET_COMPARE, cell::type(l)) || !types::in(QUIET_COMPARE, cell::type(r))) [[unlikely]]
        return compared_reading(op, l, r);
    return actions::compare_answer(const_cast<Cell*>(l), const_cast<Cell*>(r), op);
}

}  // namespace

[[gnu::noinline]] int compare_other(const Program& p, const Ins& in, Cell l, Cell r) {
    if (fell_back(l) || fell_back(r)) return -1;  // the operand's own site counted it
    const int v = compare_cells(int32_t(in.c), &l, &r);
    if (v < 0) [[unlikely]]  // the native raises (an ordering of values it cannot compare, a nesting too deep)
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
