// What the evaluator and the compiler read from a cell's type at an
// expression's start, and the integer cases of the operators.
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace interp {

// The types whose cells evaluate to themselves at the start of an expression.
struct SelfEvaluating {
    bool of[256];
    constexpr SelfEvaluating() : of{} {
        for (uint32_t t = 0; t < 256; t++) of[t] = true;
        for (uint32_t t : {T_WORD, T_SET_WORD, T_LIT_WORD, T_LIT_PATH, T_GET_WORD, T_PAREN, T_SET_PATH, T_GET_PATH,
                           T_PATH, T_NATIVE, T_ACTION, T_FUNCTION, T_ROUTINE, T_OP})
            of[t] = false;
    }
};
constexpr SelfEvaluating SELF_EVALUATING;

// What reading a word does with its value: most values are simply pushed.
enum WordClass : uint8_t { WORD_PUSH, WORD_CALL, WORD_SPECIAL };
struct WordClasses {
    WordClass of[256];
    constexpr WordClasses() : of{} {
        of[T_NATIVE] = of[T_ACTION] = of[T_FUNCTION] = of[T_ROUTINE] = WORD_CALL;
        of[T_UNSET] = of[T_OP] = WORD_SPECIAL;
    }
};
constexpr WordClasses WORD_CLASSES;

// What an operator does to two integer! operands without its generic
// path: set with the fast path when both its arguments take integers.
enum IntOp : uint8_t {
    INT_NONE, INT_ADD, INT_SUBTRACT, INT_MULTIPLY, INT_REMAINDER,
    INT_EQUAL, INT_NOT_EQUAL, INT_LESSER, INT_LESSER_OR_EQUAL, INT_GREATER, INT_GREATER_OR_EQUAL
};

// a op b into r for an arithmetic case (INT_ADD to INT_REMAINDER): false on
// an overflow, which the generic path turns into a float!, and on a
// remainder the generic path refuses (by zero, or of the least integer by
// -1).
[[gnu::always_inline]] inline bool int_arith(IntOp op, int32_t a, int32_t b, int32_t* r) {
    switch (op) {
    case INT_ADD: return !__builtin_add_overflow(a, b, r);
    case INT_SUBTRACT: return !__builtin_sub_overflow(a, b, r);
    case INT_MULTIPLY: return !__builtin_mul_overflow(a, b, r);
    default:  // INT_REMAINDER
        if (b == 0 || (a == INT32_MIN && b == -1)) return false;
        *r = a % b;
        return true;
    }
}

}  // namespace interp
}  // namespace zel
