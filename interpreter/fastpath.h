// Fast paths: the commonest operand types of the operators, of selection by
// integer and of block navigation, handled inline instead of through the
// generic actions, with exactly the generic answer. The evaluator takes them
// for every action and comparison native it calls; anything else goes to
// the generic action.
//
// The inline cases allocate nothing, push nothing and open no call frame.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/dispatch.h"
#include "kernel/cell.h"
#include "core/string_actions.h"

namespace zel {
namespace actions {

// Writes a whole cell with one 16-byte store. A cell written field by field
// and then copied whole (as the next push or assignment does) makes the copy
// wait until every piece has reached the cache; a cell written whole is
// forwarded to the copy at once. The fast paths write their answers so.
inline void store_cell(Cell* out, uint32_t header, uint32_t w1, uint32_t w2, uint32_t w3) {
    typedef uint32_t Words __attribute__((vector_size(16)));
    Words words = {header, w1, w2, w3};
    std::memcpy(out, &words, sizeof words);
}
// A copy of from with its third word replaced (an integer's answer over
// its left operand): one 16-byte load, one word put in, one 16-byte store.
// Only for a cell written whole (or not written) just before: a 16-byte
// load of a cell written word by word waits until those stores retire.
inline void store_with_w2(Cell* out, const Cell* from, uint32_t w2) {
    typedef uint32_t Words __attribute__((vector_size(16)));
    Words words;
    std::memcpy(&words, from, sizeof words);
    words[2] = w2;
    std::memcpy(out, &words, sizeof words);
}
// make_integer and make_logic as whole stores: the other payload words keep
// what the cell held.
inline void store_integer(Cell* out, int32_t v) { store_cell(out, T_INTEGER, out->w1, uint32_t(v), out->w3); }
inline void store_logic(Cell* out, bool b) { store_cell(out, T_LOGIC, b ? 1 : 0, out->w2, out->w3); }

// Operation codes of the arithmetic family.
enum ArithOp : uint32_t { ARITH_ADD = 0, ARITH_SUBTRACT = 1, ARITH_MULTIPLY = 2, ARITH_DIVIDE = 3,
                          ARITH_REMAINDER = 4, ARITH_OR = 5, ARITH_AND = 6, ARITH_XOR = 7 };

// The inline cores: true when they wrote the answer into out (which may be
// the left operand itself).
// Two integer!s (add, subtract and multiply give a float! on overflow, divide
// a float! when it leaves a remainder; or, and, xor are bitwise), or two
// numbers of which one is a float! under the first five ops, computed in
// floating point; and, or and xor of two logic! values. A zero divisor and
// the one quotient out of range are left to the generic action, which
// raises the error.
bool arith_inline(uint32_t op, const Cell* left, const Cell* right, Cell* out);
// Two integer!s under the comparison ops 0-6 (inline: the evaluator's
// commonest operator after +).
inline bool compare_inline(int32_t op, const Cell* left, const Cell* right, bool* answer) {
    if (cell::type(left) != T_INTEGER || cell::type(right) != T_INTEGER) return false;
    int32_t a = cell::get_int(left), b = cell::get_int(right);
    switch (op) {
    case OP_EQUAL:
    case OP_STRICT_EQUAL: *answer = a == b; return true;
    case OP_NOT_EQUAL: *answer = a != b; return true;
    case OP_LESSER: *answer = a < b; return true;
    case OP_LESSER_OR_EQUAL: *answer = a <= b; return true;
    case OP_GREATER: *answer = a > b; return true;
    case OP_GREATER_OR_EQUAL: *answer = a >= b; return true;
    default: return false;
    }
}
// Two numbers each an integer! or a float!, as the float compare action
// orders them, into x and y: false for any other values.
[[gnu::always_inline]] inline bool float_pair(const Cell* left, const Cell* right, double* x, double* y) {
    const uint32_t a = cell::type(left), b = cell::type(right);
    if ((a != T_INTEGER && a != T_FLOAT) || (b != T_INTEGER && b != T_FLOAT)) return false;
    *x = a == T_FLOAT ? cell::get_float(left) : double(cell::get_int(left));
    *y = b == T_FLOAT ? cell::get_float(right) : double(cell::get_int(right));
    return true;
}
// block! selection of an integer index from 1 to the values left.
bool select_inline(const Cell* value, int32_t index, Cell* out);
// find of a word of any kind, an integer, a char, a logic! or none in a
// block!, of a text of any string type or a char in a string! (folding
// case, as the action does without /case), of a datatype in a typeset, or
// of a key in a map (map::find_key_answer), without refinements: the find
// action's own (a block's cells compared
// through their compare actions, a string's characters one by one, which
// for such a value neither raise nor allocate).
bool find_inline(const Cell* series, const Cell* value, Cell* out);
// The same, a string searched for in a string, the commonest, first by
// its plain search, without find_inline's tests of the types.
[[gnu::always_inline]] inline bool find_answer(const Cell* series, const Cell* value, Cell* out) {
    if (cell::type(series) == T_STRING && cell::type(value) == T_STRING && string::find_plain(series, value, out))
        return true;
    return find_inline(series, value, out);
}
// block!, string! and binary! navigation and queries (the series' own
// actions), op codes as below; a map's length? (its live pairs' count).
bool query_inline(const Cell* value, uint32_t op, Cell* out);

// negate, absolute, odd? and even? of an integer!, and negate and absolute
// of a float!, as their actions answer them (the number keeps its cell's
// flags); false for any other value, and for the one integer negation and
// absolute value out of range, which the action raises.
bool number_inline(const Cell* value, uint32_t op, Cell* out);
enum NumberOp : uint32_t { N_NEGATE = 0, N_ABSOLUTE = 1, N_IS_ODD = 2, N_IS_EVEN = 3 };

// The navigation and query op codes of query_inline.
enum QueryOp : uint32_t { Q_LENGTH = 1, Q_INDEX = 2, Q_IS_HEAD = 3, Q_IS_TAIL = 4, Q_NEXT = 5,
                          Q_BACK = 6, Q_HEAD = 7, Q_TAIL = 8 };

}  // namespace actions
}  // namespace zel
