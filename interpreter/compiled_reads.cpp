// Compiled programs' reads of values that the natives' frames would only
// hold: a comparison of values other than two integers, answered as the
// comparison's native answers it where its compare action can neither
// raise, allocate nor reach code for the values met, with no frame (none
// could be seen); any other values miss, counted, so that a body that keeps
// missing compiles again (see answer_misses).
#include "interpreter/compiled_internal.h"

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
    note_miss(p);
    if (p.answer_misses < MAX_ANSWER_MISSES && ++p.answer_misses == MAX_ANSWER_MISSES) node::code_changed();
}

// An ordering of an integer or a float and a float is read as the float
// compare action orders them (exactly, every ordering with a NaN false),
// without its call.
[[gnu::noinline]] int compare_other(const Program& p, const Ins& in, Cell l, Cell r) {
    if (fell_back(l) || fell_back(r)) return -1;  // the operand's own site counted it
    if (in.int_op != INT_EQUAL && in.int_op != INT_NOT_EQUAL) {
        double a, b;
        if (actions::float_pair(&l, &r, &a, &b)) {
            switch (in.int_op) {
            case INT_LESSER: return a < b;
            case INT_LESSER_OR_EQUAL: return a <= b;
            case INT_GREATER: return a > b;
            default: return a >= b;
            }
        }
    }
    int v = -1;
    if (types::in(QUIET_COMPARE, cell::type(&l)) && types::in(QUIET_COMPARE, cell::type(&r)))
        v = actions::compare_answer(&l, &r, int32_t(in.c));
    if (v < 0) [[unlikely]]  // the native raises (an ordering of values it cannot compare), or may
        answer_missed(p);
    return v;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
