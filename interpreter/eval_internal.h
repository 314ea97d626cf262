// The evaluator's private header, first part: code access, argument lists, calls,
// natives in place, infix operators and the general evaluator's inline pieces,
// shared by the evaluator's files (eval*.cpp) and by no other module (they
// use interpreter/eval.h). A piece lives here when another of those files
// calls it in line; functions with no `inline` are declared here and
// defined in one file. Plain inline helpers are static, so that each file
// may inline one called once there as it did when all were one file.
//
// The general path's own shortcuts keep the compiled engine's rule (see
// compiled.h) and pay on code run once or refused: value_in_place,
// infix_in_place and computed_in_place apply an operator's or an action's
// fast path to values in place (no code runs, nothing allocates);
// branch_in_place runs if, either, unless without frames nothing could see;
// function_call and native_call gather a plain call's arguments without the
// general walk; list_memo keeps a callable's argument list and, asked
// through an op! (which shares its extra node), its operator check, by its
// extra node, dropped when a collection frees that node (keep_memos: it may
// come back naming another). ZEL_SHORTCUTS=0 turns them all off.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/block.h"
#include "core/block_search.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/evaluator.h"
#include "core/exits.h"
#include "core/function.h"
#include "core/logic.h"
#include "core/native.h"
#include "core/native_ids.h"
#include "core/object.h"
#include "kernel/raise.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/support.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/word.h"
#include "core/error.h"
#include "datatypes/map.h"
#include "core/typeset.h"
#include "interpreter/fastpath.h"
#include "interpreter/path_walk.h"
#include "interpreter/compiled.h"
#include "interpreter/word_classes.h"
#include "interpreter/trace.h"
#include "io/lexer.h"
#include "kernel/collector.h"
#include "kernel/fail.h"
#include "kernel/os.h"
#include "kernel/stack_guard.h"
#include "kernel/temp_roots.h"
#include "interpreter/eval.h"

// The evaluator's forced inlines. The sanitizer build does not measure speed,
// and forcing the same deep chains into every file made its slowest file
// compile for minutes: there they are plain inline functions, left to the
// compiler.
#if defined(__SANITIZE_ADDRESS__)
#define ZEL_EVAL_INLINE
#else
#define ZEL_EVAL_INLINE [[gnu::always_inline]]
#endif

namespace zel {
namespace interp {

// What the evaluator's files share; each file keeps its own helpers in an
// unnamed namespace.
namespace detail {}
using namespace detail;


namespace detail {

// ---- code access ------------------------------------------------------------------
// Code is walked by node and position; the tail is read again every time.

ZEL_EVAL_INLINE inline SeriesBuffer* code_buffer(const Cell* block) { return node::buffer_in_line(cell::series_node(block)); }

// Code (blocks, parens, paths) holds cells: its length needs no unit lookup.
using block::cell_count;

static inline uint32_t live_tail(const Cell* block) { return cell_count(code_buffer(block)); }

static inline Cell fetch(const Cell* block, uint32_t pos) { return series::cells(code_buffer(block))[pos]; }

// Whether two cells hold the same 16 bytes, in two compares (a
// call of memcmp where the compiler does not expand it).
ZEL_EVAL_INLINE inline bool same_bits(const Cell* a, const Cell* b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, sizeof(Cell));
    std::memcpy(y, b, sizeof(Cell));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

static inline const Cell* anon() { return words::word(words::W_tag_anon); }

static inline const Cell* body_word() { return words::word(words::W_tag_body); }

// An op! reaches a call unwrapped; an op! met as a path's value is not called.
static inline bool is_called(uint32_t t) { return types::is_callable(t) && t != T_OP; }

ZEL_EVAL_INLINE inline WordClass word_class(const Cell* value) { return WORD_CLASSES.of[cell::type(value)]; }

// Frames of calls made from library code are not marked interpreted.
static inline uint32_t interp_bit() { return eval_state.frame_bit; }

// The callable an op! wraps: its copy with the wrapped type.
Cell unwrap(const Cell* op);

// A value that is not callable reached a call: script invalid-arg with it.
[[noreturn]] void not_callable(const Cell* value);
// A native or action whose table slot holds no routine: internal not-done.
[[noreturn]] void no_routine();

// A fetch event whose callback may run a collection: the cells the caller
// goes on with (the value fetched, an operator) are kept current meanwhile.
void emit_fetch(const Cell* code, uint32_t pos, Cell* value, Cell* also = nullptr);

// A word of the symbol bound to nothing: names an argument in an error.
Cell loose_word(uint32_t symbol, uint32_t type);

bool same_symbol(uint32_t a, uint32_t b);

Node build_arg_list(Node spec, bool function_like);

// ---- a call in progress ------------------------------------------------------------------

struct Call {
    Cell callable;         // an op! already unwrapped
    Cell name;             // the word naming the frame (held with the callable)
    const Cell* code;      // the code the arguments come from, or null
    uint32_t pos;          // the next position in it
    bool infix;            // the first argument is already on the stack
    const Cell* path;      // refinements come from this path's elements...
    uint32_t path_from;    // ... from this position on
    const Cell* given;     // or the arguments are these cells (invoke)
    uint32_t given_count;
    uint32_t given_next;
    bool positional;       // the given cells fill refinement slots too
    Node args;             // the argument list
};

// Argument lists of the callables called lately, by the node of their extra
// block: one load instead of two node lookups per call. An entry lives while
// its extra block does (keep_memos), as a freed node may come back naming
// another callable; a collection that renumbers nodes forgets them all. A
// node may sit in either slot of its pair: two callables of a hot loop whose
// nodes fall on the same pair would otherwise make each other's list again
// on every call (their node numbers, not the code, decide that). An op!
// shares the extra block of the callable it wraps, and so that callable's
// entry, which keeps the operator's fast path once one was asked for
// (memo_operator).
struct ListMemo {
    Node extra = 0, list = 0;
    int32_t plain_args = -1;  // see plain_arguments
    uint8_t op_kind = 0, op_code = 0, op_takes = 0;  // the FastOp, when op_checked
    bool op_checked = false;
};

constexpr uint32_t LIST_MEMO_SLOTS = 128;

inline ListMemo list_memo[LIST_MEMO_SLOTS];

// A plain call copies its argument entries (plain values) out of the list.
constexpr uint32_t MAX_PLAIN_ARGS = 4;

// The number of arguments of a native's, action's, function's or routine's
// list when they are all evaluated and come first, followed by nothing but
// return: entries (which a call skips) or, for a native or action, by
// refinements whose number ends the list: the commonest shape, gathered
// without the general loop. Else -1.
int32_t plain_arguments(const Cell* callable, Node list);

// The refinements of a plain call: all unused.
using actions::NO_REFINEMENTS;

// The memo of the argument list, made on the first call (prepare_spec).
// Neither slot of the pair holds the node: the list is made into the first
// slot, the first's memo moving to the second. Making a list may collect,
// which may drop or forget memos: the pair is read after it.
[[gnu::noinline]] const ListMemo& list_memo_made(const Cell* callable, ListMemo* pair);

ZEL_EVAL_INLINE inline const ListMemo& list_memo_of(const Cell* callable) {
    Node extra = cell::callable_extra(callable);
    ListMemo* pair = list_memo + 2 * (extra % (LIST_MEMO_SLOTS / 2));
    if (attention::shortcuts_off()) [[unlikely]]
        return list_memo_made(callable, pair);
    if (pair[0].extra == extra) return pair[0];
    if (pair[1].extra == extra) return pair[1];
    return list_memo_made(callable, pair);
}

static inline Node arg_list(const Cell* callable) { return list_memo_of(callable).list; }

uint32_t expression(const Cell* code, uint32_t pos, bool infix_off, SeriesBuffer* b);

uint32_t first_expression(const Cell* code, uint32_t pos, SeriesBuffer* b);

enum PathMode { PATH_CALL, PATH_GET, PATH_SET };

uint32_t eval_path(const Cell* path, PathMode mode, const Cell* code, uint32_t pos);

uint32_t call(Call& c);

// The commonest path, an object's word and one field word bound to the
// object (o/x), and the field it names (see object_slot): false for any
// other path or a field that needs the walk. Good until anything evaluates.
struct FieldRef {
    const Cell* object;
    const Cell* element;
    Cell* slot;
};

bool field_ref(const Cell* path, bool setting, FieldRef* f);
// The field the object's eval-path finds for such a path whatever object
// its field word is bound to now: by the word's symbol in the object the
// head word holds, the word bound to that object in *bound (f->element),
// where a walk would then find it by index (object_slot).
bool field_by_symbol(const Cell* path, bool setting, Cell* bound, FieldRef* f);
// The same in the object given (the value the head word holds, found by
// the caller), looked for at position hint of its words first where the
// word there is the field word's own (context::holds_word_at: objects
// made alike); the path's field word then bound so, as a walk that found
// the field leaves it (keep_binding).
bool bind_field(const Cell* path, const Cell* object, bool setting, uint32_t hint, Cell* bound, FieldRef* f);

// The field's word in its object's symbol block, whose header holds the
// field's changed mark (good until the block grows or moves).
static inline Cell* field_mark(const Cell* object, const Cell* element) {
    return context::word_at(context::cell_of(cell::object_context(object)), cell::word_index(element));
}

// Writes the value into a field found by object_slot and sets its changed
// mark (its word, see field_mark), as the object's eval-path would.
ZEL_EVAL_INLINE inline void set_field(Cell* slot, Cell* mark, const Cell* value) {
    context::note_store(slot, value);
    *slot = *value;
    mark->header |= HDR_ASSIGNED;
}

// The value of a path read in place (see field_ref) when it is simply pushed.
static inline const Cell* path_value(const Cell* path) {
    FieldRef f;
    return field_ref(path, false, &f) && word_class(f.slot) == WORD_PUSH ? f.slot : nullptr;
}

// eval() inline, for the evaluator's own commonest blocks: a paren, a
// branch, a function body (one C++ frame less per nesting).
// Unnamed is set where the caller names the block <anon> or <body>.
template <bool Unnamed = true, bool Once = false>
ZEL_EVAL_INLINE inline void eval_block(const Cell* name, const Cell* block, bool keep_last);

[[noreturn]] void no_arg(const Cell* name, const Cell& entry);

[[noreturn]] void bad_arg(const Cell* name, const Cell& entry, uint32_t type);

// Where each type's bit sits in a typeset's payload words: one load and one
// bit test per argument. Types beyond the typeset's range have no bit.
struct TypeBit {
    uint8_t word;
    uint32_t mask;
};

struct TypeBits {
    TypeBit of[256];
    constexpr TypeBits() : of{} {
        for (uint32_t t = 0; t < 96; t++) of[t] = {uint8_t(typeset::word_of(t)), typeset::mask_of(t)};
    }
};

// Made by the compiler: no file's start-up builds its copy.
constexpr TypeBits TYPE_BITS;

// The argument has just been pushed: the stack holds at least it.
static inline void check_type(const Cell* name, const Cell& entry) {
    uint32_t t = cell::type(stack::last());
    TypeBit bit = TYPE_BITS.of[t];
    if (!(typeset::words(&entry)[bit.word] & bit.mask)) bad_arg(name, entry, t);
}

// The position of the refinement entry of the symbol in the list, or -1.
int32_t find_refinement(Node list, uint32_t symbol);

bool is_argument(const Cell& e);

// The slots of fn's frame past those pushed (each_pad); cc is the
// function's context cell.
void pad_frame(const Cell* fn, const Cell* cc);
// The values of a function's frame slots from `from` to `want` (past its
// arguments), given in turn to f, as gather fills them for a call without
// refinements: false for each refinement, none for its arguments, false for
// /local and none for its words; none for words its context gained since
// the list was made.
template <class F>
inline void each_pad(const Cell* fn, uint32_t from, uint32_t want, F f) {
    if (from >= want) return;
    uint32_t slot = 0;
    SeriesBuffer* list = node::buffer(list_memo_of(fn).list);
    for (const Cell *e = series::cells(list), *end = e + cell_count(list); e < end; e++) {
        uint32_t t = cell::type(e), cells = t == T_INTEGER ? uint32_t(cell::get_int(e)) : 1;
        if (t == T_TYPESET && fetch_mode(e) == FETCH_RETURN) continue;
        for (uint32_t j = 0; j < cells; j++, slot++) {
            if (slot < from) continue;
            if (slot >= want) return;
            f(t != T_TYPESET && j == 0 ? &statics::false_cell : &statics::none_cell);
        }
    }
    for (slot = std::max(slot, from); slot < want; slot++) f(&statics::none_cell);
}

// ---- natives and actions ----------------------------------------------------------------

// How the evaluator's fast paths take an action or native.
// put, append, clear, poke and insert change their series: answered without a frame
// only as a statement's call (changing_arity), never where an operand
// stands.
enum FastKind : uint8_t {
    FAST_NONE,
    FAST_ARITH,
    FAST_QUERY,
    FAST_COMPARE,
    FAST_PICK,
    FAST_SELECT,
    FAST_PUT,
    FAST_APPEND,
    FAST_FIND,
    FAST_NUMBER,
    FAST_APPEND_ONLY,  // append/only, a compiled program's refined call (refined_call)
    FAST_TAKE_LAST,    // take/last, the same
    FAST_CLEAR,
    FAST_EXTREME,      // max (op 1) and min (op 0) of two integer!s, natives (native_answer)
    FAST_CASE,         // uppercase (op 1) and lowercase (op 0) of a text in place, a compiled statement's (native_answer)
    FAST_REMOVE_KEY,   // remove/key of a map, a compiled statement's refined call (refined_call)
    FAST_POKE,
    FAST_INSERT  // made in line only by a compiled body's quiet change (change_quiet)
};

struct Fast {
    FastKind kind;
    uint8_t op;
};

// The fast path of each action, by action id.
struct FastActions {
    Fast of[ACTION_COUNT + 1];
    constexpr FastActions() : of{} {
        of[ACT_add] = {FAST_ARITH, actions::ARITH_ADD};
        of[ACT_subtract] = {FAST_ARITH, actions::ARITH_SUBTRACT};
        of[ACT_multiply] = {FAST_ARITH, actions::ARITH_MULTIPLY};
        of[ACT_divide] = {FAST_ARITH, actions::ARITH_DIVIDE};
        of[ACT_remainder] = {FAST_ARITH, actions::ARITH_REMAINDER};
        of[ACT_or_] = {FAST_ARITH, actions::ARITH_OR};
        of[ACT_and_] = {FAST_ARITH, actions::ARITH_AND};
        of[ACT_xor_] = {FAST_ARITH, actions::ARITH_XOR};
        of[ACT_pick] = {FAST_PICK, 0};
        of[ACT_select] = {FAST_SELECT, 0};
        of[ACT_find] = {FAST_FIND, 0};
        of[ACT_put] = {FAST_PUT, 0};
        of[ACT_append] = {FAST_APPEND, 0};
        of[ACT_clear] = {FAST_CLEAR, 0};
        of[ACT_poke] = {FAST_POKE, 0};
        of[ACT_insert] = {FAST_INSERT, 0};
        of[ACT_is_length] = {FAST_QUERY, actions::Q_LENGTH};
        of[ACT_is_index] = {FAST_QUERY, actions::Q_INDEX};
        of[ACT_is_head] = {FAST_QUERY, actions::Q_IS_HEAD};
        of[ACT_is_tail] = {FAST_QUERY, actions::Q_IS_TAIL};
        of[ACT_next] = {FAST_QUERY, actions::Q_NEXT};
        of[ACT_back] = {FAST_QUERY, actions::Q_BACK};
        of[ACT_head] = {FAST_QUERY, actions::Q_HEAD};
        of[ACT_tail] = {FAST_QUERY, actions::Q_TAIL};
        of[ACT_negate] = {FAST_NUMBER, actions::N_NEGATE};
        of[ACT_absolute] = {FAST_NUMBER, actions::N_ABSOLUTE};
        of[ACT_is_odd] = {FAST_NUMBER, actions::N_IS_ODD};
        of[ACT_is_even] = {FAST_NUMBER, actions::N_IS_EVEN};
    }
};

constexpr FastActions FAST_ACTIONS;

static inline Fast fast_action(uint32_t id) { return id <= ACTION_COUNT ? FAST_ACTIONS.of[id] : Fast{FAST_NONE, 0}; }

// The number of arguments of an action call that computed_in_place may
// answer (its arguments plain values), or 0.
static inline uint32_t inline_arity(Fast f) {
    return f.kind == FAST_PICK || f.kind == FAST_SELECT || f.kind == FAST_FIND || f.kind == FAST_ARITH ? 2
           : f.kind == FAST_QUERY || f.kind == FAST_NUMBER                                               ? 1
                                                                                                          : 0;
}

// The answers without a frame of a compiled program's call through a path
// of refinements (append/only, take/last): its refinements' positions
// follow its arguments' records.
static inline bool is_refined_answer(FastKind k) {
    return k == FAST_APPEND_ONLY || k == FAST_TAKE_LAST || k == FAST_REMOVE_KEY;
}

// The number of arguments of a statement's call of an action that changes
// its series that answer_without_frame may answer, or 0.
static inline uint32_t changing_arity(Fast f) {
    return f.kind == FAST_PUT || f.kind == FAST_POKE                                ? 3
           : f.kind == FAST_APPEND || f.kind == FAST_INSERT || f.kind == FAST_REMOVE_KEY ? 2
           : f.kind == FAST_CLEAR || f.kind == FAST_CASE                           ? 1
                                                                                   : 0;
}

// The comparison natives, by native index (equal? is 25): their op codes.
constexpr uint32_t FIRST_COMPARE_NATIVE = 25;

constexpr int8_t COMPARE_OPS[] = {actions::OP_EQUAL,  actions::OP_NOT_EQUAL,         actions::OP_STRICT_EQUAL,
                                  actions::OP_LESSER, actions::OP_GREATER,           actions::OP_LESSER_OR_EQUAL,
                                  actions::OP_GREATER_OR_EQUAL};

static inline Fast fast_native(uint32_t index) {
    uint32_t k = index - FIRST_COMPARE_NATIVE;
    if (k < sizeof COMPARE_OPS) return {FAST_COMPARE, uint8_t(COMPARE_OPS[k])};
    return {FAST_NONE, 0};
}

// The natives whose call a compiled program may answer without their frame
// as an action's fast path answers (fast_answer): max and min, whose answer
// for two integer!s is the compare action's and neither raises, allocates
// nor runs code; the comparisons (FAST_COMPARE, their op), answered as
// their operators are; any other value is the native's. uppercase and
// lowercase change their text (FAST_CASE): a compiled body's statement
// only (changing_arity), made in place where a narrow text keeps its
// width (compiled_changes.cpp).
static inline Fast native_answer(uint32_t index) {
    return index == NAT_max         ? Fast{FAST_EXTREME, 1}
           : index == NAT_min       ? Fast{FAST_EXTREME, 0}
           : index == NAT_uppercase ? Fast{FAST_CASE, 1}
           : index == NAT_lowercase ? Fast{FAST_CASE, 0}
                                    : fast_native(index);
}

// a + b, or a - b when subtract, into r; false on an overflow, which the
// generic path turns into a float!.
ZEL_EVAL_INLINE inline bool int_sum(bool subtract, int32_t a, int32_t b, int32_t* r) {
    return !(subtract ? __builtin_sub_overflow(a, b, r) : __builtin_add_overflow(a, b, r));
}

// The inline answer of a two-operand fast path in place of the left
// operand; false when the operands need the generic routine. Out of line,
// as when the evaluator was one file: inlined into a file's one or two
// callers it grew their hot paths by some twenty instructions a turn.
[[gnu::noinline]] static bool binary_inline(Fast f, Cell* left, const Cell* right) {
    if (f.kind == FAST_ARITH) {
        // integer! + and - integer!, the commonest, without the call
        int32_t r;
        if (f.op <= actions::ARITH_SUBTRACT && cell::type(left) == T_INTEGER && cell::type(right) == T_INTEGER &&
            int_sum(f.op == actions::ARITH_SUBTRACT, cell::get_int(left), cell::get_int(right), &r)) {
            actions::store_cell(left, left->header, left->w1, uint32_t(r), left->w3);
            return true;
        }
        return actions::arith_inline(f.op, left, right, left);
    }
    bool answer;
    if (f.kind != FAST_COMPARE || !actions::compare_inline(f.op, left, right, &answer)) return false;
    actions::store_logic(left, answer);
    return true;
}

// Memory the system refuses to a C++ container inside a native or action
// is the no-memory error of that call. A plain call (no refinement used)
// takes an action's entry that reads no refinement (actions::plain_table).
template <bool Plain = false>
static void run_native(const Cell* callable, const int32_t* refs) {
    uint32_t index = cell::callable_index(callable);
    if (cell::type(callable) == T_ACTION) {
        const actions::Entry* entries = Plain ? actions::plain_table : actions::table;
        if (index < 1 || index > ACTION_COUNT || !entries[index - 1]) no_routine();
        fail::or_no_memory([&] { entries[index - 1](refs); });
        return;
    }
    natives::Routine routine = natives::routine(index);
    if (!routine) no_routine();
    fail::or_no_memory([&] { routine(false, refs); });
}

// ---- infix operators in place ---------------------------------------------------------
// An infix operator whose callable is an action or comparison native with a
// fast path skips the general call: with a right operand that is a number
// written in the code or a word holding one it is applied in place of the
// left operand (no frame at all); with any other right operand its frame is
// opened and the operand evaluated into it as a call would, and only then
// the routine runs if the operands need it. What the general call checks is
// checked once per operator: that its callable is there and its argument
// list takes the operand types as they come, evaluated.

enum OperandTypes : uint8_t { TAKES_INTEGER = 1, TAKES_FLOAT = 2 };

struct FastOp {
    Fast fast;
    uint8_t takes;  // OperandTypes both arguments accept; 0: no fast path
};

FastOp check_operator(const Cell* op_value);

// The integer case of an operator's fast path, or INT_NONE.
IntOp int_op_of(FastOp f);

// check_operator kept in the entry of the callable the op! wraps (made
// first where there is none).
[[gnu::noinline]] FastOp operator_made(const Cell* op);

// The fast path of an op! value, checked once while its callable's entry
// lives (see ListMemo).
static inline FastOp memo_operator(const Cell* op) {
    Node extra = cell::callable_extra(op);
    const ListMemo* pair = list_memo + 2 * (extra % (LIST_MEMO_SLOTS / 2));
    const ListMemo* m = pair[0].extra == extra ? pair : pair[1].extra == extra ? pair + 1 : nullptr;
    if (!m || !m->op_checked) [[unlikely]]
        return operator_made(op);
    return FastOp{{FastKind(m->op_kind), m->op_code}, m->op_takes};
}

struct OperandTakes {
    uint8_t of[256];
    constexpr OperandTakes() : of{} {
        of[T_INTEGER] = TAKES_INTEGER;
        of[T_FLOAT] = TAKES_FLOAT;
    }
};

constexpr OperandTakes OPERAND_TAKES;

static inline uint8_t takes_of(const Cell* value) { return OPERAND_TAKES.of[cell::type(value)]; }

// Out of line for the reason binary_inline is.
[[gnu::noinline]] static bool takes_both(uint8_t takes, const Cell* left, const Cell* right) {
    uint8_t l = takes_of(left), r = takes_of(right);
    return l && r && (takes & (l | r)) == (l | r);
}

// Where value_in_place stopped: the slot of the operator it could not apply
// in place and that operator's fast path, or a null op at the expression's end.
struct Stop {
    const Cell* op;
    FastOp fast;
};

inline uint32_t expression_in_place(SeriesBuffer* b, uint32_t pos, Stop* stop);

uint32_t infix_from(const Cell* code, uint32_t pos, SeriesBuffer* b, const Stop& stop);

// The right operand at the position applied in place to the top value: the
// position after it, or 0 when it does not apply. cells and count are the
// buffer's, read once by the caller: nothing in place moves or resizes a
// buffer.
ZEL_EVAL_INLINE inline uint32_t operand_in_place(const FastOp& op, const Cell* cells, uint32_t count, uint32_t at) {
    if (at >= count) return 0;
    const Cell* right = cells + at;
    switch (cell::type(right)) {
    case T_WORD:
        if (!(right = context::bound_slot(right))) return 0;
        break;
    case T_PATH:
        if (!(right = path_value(right))) return 0;
        break;
    }
    Cell* left = stack::last();
    return takes_both(op.takes, left, right) && binary_inline(op.fast, left, right) ? at + 1 : 0;
}

ZEL_EVAL_INLINE inline uint32_t infix_in_place(const FastOp& op, SeriesBuffer* b, uint32_t at) {
    return operand_in_place(op, series::cells(b), cell_count(b), at);
}

// The argument entry of the k-th argument (from 0) of a list.
Cell nth_argument(Node list, uint32_t k);

// The right operand of an operator evaluated from the code at the position
// into the operator's frame: the position after it.
struct CodeOperand {
    uint32_t operator()(Cell* w, const Cell* op, const Cell* code, uint32_t at) const {
        SeriesBuffer* b = code_buffer(code);
        if (at >= cell_count(b)) no_arg(w, nth_argument(arg_list(op), 1));
        return expression(code, at, true, b);
    }
};

// An operator in its frame, both operands there, that the fast path does
// not answer: the type check and the routine (held: the unwrapped op! and
// its word, rooted). False on a pending exit, the frame left as it is.
[[gnu::noinline]] bool apply_operator(Cell* held, const Cell* code, uint32_t at);

// The operator with a right operand to evaluate, its left operand of a type
// it takes: the frame and the operand as the general call makes them, then
// the fast path, or the type check and the routine.
template <class Operand = CodeOperand>
ZEL_EVAL_INLINE inline uint32_t infix_evaluated(Cell* held, const FastOp& fast, const Cell* code,
                                                       uint32_t at, Operand operand = {}) {
    Cell *op = held, *w = held + 1;
    temp_roots::Hold hold(held, 2);
    stack::reg.top--;
    stack::enter_frame(w, stack::KIND_NATIVE | interp_bit());
    stack::push_slot();
    at = operand(w, op, code, at);
    if (exits::pending()) return at;
    Cell* base = stack::reg.base;
    if (takes_both(fast.takes, base, base + 1) && binary_inline(fast.fast, base, base + 1)) {
        stack::keep();
    } else if (!apply_operator(held, code, at)) {
        return at;
    }
    stack::leave();
    return at;
}

// ---- calls -----------------------------------------------------------------------------

// A function's frame records its context (a function always has one) and
// the values word it holds now.
ZEL_EVAL_INLINE inline stack::Frame* enter_function(const Cell* name, Node ctx) {
    return stack::push_frame(name, stack::KIND_FUNCTION | interp_bit(), ctx, cell::context_values(context::cell_of(ctx)));
}

// if, unless, either and return run in place of their call (below).
uint32_t branch_in_place(const Cell* code, uint32_t pos, const Cell* w, const Cell* native);

inline uint32_t take_branch(uint32_t index, Cell* condition, const Cell* const* branch, const Cell* w,
                            const Cell* native, uint32_t at);

inline uint32_t take_block(uint32_t index, Cell* condition, const Cell* const* branch, const Cell* w,
                           const Cell* native, uint32_t at);

inline Cell* branch_frame(uint32_t index, Cell* condition, const Cell* const* branch, const Cell* w,
                          const Cell* native);

inline uint32_t branch_left(uint32_t at);

// Copies of a plain call's argument entries (no evaluation can move them),
// each a cell copy of its own: a copy of variable length calls memcpy.
static_assert(MAX_PLAIN_ARGS == 4);

ZEL_EVAL_INLINE inline void copy_entries(Cell* entries, Node list, uint32_t args) {
    const Cell* from = series::cells(node::buffer(list));
    switch (args) {
    case 4: entries[3] = from[3]; [[fallthrough]];
    case 3: entries[2] = from[2]; [[fallthrough]];
    case 2: entries[1] = from[1]; [[fallthrough]];
    case 1: entries[0] = from[0];
    }
}

inline const Cell* pushed_value(SeriesBuffer* b, uint32_t pos);

static inline uint32_t infix_after(const Cell* code, uint32_t pos, SeriesBuffer* b);

inline const Cell* infix_op_at(SeriesBuffer* b, uint32_t pos);

uint32_t infix(const Cell* code, uint32_t pos, SeriesBuffer* b);

// The arguments of a plain call, each evaluated from the code and checked
// against its entry (copies of the list's entries: no evaluation can move
// them). False on a pending exit. An argument that starts with a plain value
// skips expression()'s entry: the next expression takes the safe point and a
// halt. The look for an operator after such a value finds the slot of the
// word there, which, when it simply pushes, is the next argument's value
// (nothing ran in between). The code's buffer is fetched again only after
// something was evaluated. The name is not held as a root: it takes the
// context node of the call's frame, which the collector keeps current, after
// each evaluation.
ZEL_EVAL_INLINE inline bool plain_arguments(const Cell* code, uint32_t* pos, Cell* name, const Cell* entries,
                                                   uint32_t args, const stack::Frame* frame) {
    SeriesBuffer* b = code_buffer(code);
    const Cell* ahead = nullptr;  // the value of the word at *pos, found by the look for an operator
    for (uint32_t k = 0; k < args; k++) {
        uint32_t count = cell_count(b);
        if (*pos >= count) no_arg(name, entries[k]);
        if (const Cell* value = ahead ? ahead : pushed_value(b, *pos)) {
            stack::push(value);
            (*pos)++;
            ahead = nullptr;
            const Cell* next = series::cells(b) + *pos;
            if (*pos < count && cell::type(next) == T_WORD) {
                const Cell* slot = context::bound_slot(next);
                if (slot && cell::type(slot) == T_OP) {
                    *pos = infix(code, *pos, b);
                    if (exits::pending()) return false;
                    cell::set_word_context(name, frame->word_context);
                    b = code_buffer(code);
                } else if (slot && k + 1 < args && word_class(slot) == WORD_PUSH) {
                    ahead = slot;
                }
            }
        } else {
            *pos = expression(code, *pos, false, b);
            if (exits::pending()) return false;
            cell::set_word_context(name, frame->word_context);
            b = code_buffer(code);
        }
        check_type(name, entries[k]);
    }
    return true;
}

// A native, action or routine called plainly, in its frame with its
// arguments gathered: runs it and closes the frame (left open on an exit).
// The name takes the frame's context node again (see plain_arguments).
ZEL_EVAL_INLINE inline void run_plain_native(const Cell* code, uint32_t pos, Cell* name, const Cell* callable,
                                                    const stack::Frame* frame, const int32_t* refs = nullptr) {
    if (is_tracing()) emit_event(EV_CALL, code, int32_t(pos), name, callable);
    if (cell::type(callable) == T_ROUTINE) call_routine(callable);
    else if (refs) run_native(callable, refs);
    else run_native<true>(callable, NO_REFINEMENTS.refs);
    if (exits::pending()) return;
    if (!general_only()) {
        // The frame is the top one: popped, the result moved over the
        // callable's cell (stack::leave and drop_below in one).
        Cell* callee = stack::reg.base;
        stack::reg.call_top = const_cast<stack::Frame*>(frame);
        stack::reg.base = stack::reg.bottom + frame->saved_base;
        callee[-1] = *callee;
        stack::reg.top = callee;
        return;
    }
    cell::set_word_context(name, frame->word_context);
    stack::leave();
    if (is_tracing()) emit_event(EV_RETURN, code, int32_t(pos), name, stack::top());
    stack::drop_below();
}

// The frame of a native or action called plainly: the callable pushed, the
// frame opened over it (run_native_in_frame finds the callable under the
// frame's base).
ZEL_EVAL_INLINE inline const stack::Frame* enter_native(const Cell* native, Cell* name) {
    stack::push(native);
    return stack::enter_frame(name, stack::KIND_NATIVE | interp_bit());
}

// refs: the frame positions of a call's refinements' arguments (-1
// unused), as gather gives them; null for a call without refinements.
ZEL_EVAL_INLINE inline void run_native_in_frame(const Cell* code, uint32_t pos, Cell* name,
                                                       const stack::Frame* frame, const int32_t* refs = nullptr) {
    run_plain_native(code, pos, name, stack::reg.base - 1, frame, refs);
}

// Opens the frame, gathers the arguments and runs the callable; the result
// takes the placeholder's cell (or, infix, the left value's). Answers the next
// code position.
uint32_t call(Call& c);

// Switches tracing back off when a body run untraced ends on any path, as
// the body may have switched it on.
struct UntracedBody {
    ~UntracedBody() { switch_tracing(false); }
};

// The end of a function's body run in its frame, its value in the frame's
// base cell or an exit pending: a return or exit taken, the frame popped,
// its context's values put back and the value in the callable's cell; any
// other exit left travelling, the frame no longer taking returns.
ZEL_EVAL_INLINE inline void end_body_in_frame(stack::Frame* frame) {
    uint32_t exit = exits::pending();
    if (exit == EXIT_RETURN || exit == EXIT_EXIT) {
        exits::clear();
    } else if (exit) {
        if (frame < stack::reg.call_top) stack::clear_catch_return(frame);
        return;
    }
    // The frame is the top one.
    Cell* callee = stack::reg.base;
    stack::reg.call_top = frame;
    stack::reg.base = stack::reg.bottom + frame->saved_base;
    cell::set_context_values(context::cell_of(frame->function_context), frame->saved_values);
    callee[-1] = *callee;
    stack::reg.top = callee;
}

// A function's frame, its arguments in: pads it, runs the body and leaves
// the result in the callable's cell, the frame closed (left open on an
// exit). Untraced, the body runs without call_function's layers; tracing
// switched on by an argument, a trace flag or library code leave it to
// call_function.
// Nothing is held as a temporary root: the callable is the value-stack cell
// below the frame and the name's context node the frame's, both kept current
// by the collector. The frame records the values word of the context, which
// every way of leaving the frame (this one, an exit that pops it, an error)
// puts back; the context cell is looked up again after the arguments and
// after the body, either of which may move it. The frame takes returns only
// once the arguments are in: a return in an argument leaves the caller.
ZEL_EVAL_INLINE inline void function_body(const Cell* fn, Cell* name, stack::Frame* frame, uint32_t args) {
    Cell* cc = context::cell_of(cell::callable_context(fn));
    if (cell::context_stack_count(cc) > args && !compiled::push_pads(fn, cell::context_stack_count(cc)))
        pad_frame(fn, cc);  // refinements, locals, words added since
    uint32_t ran = compiled::NOT_RUN;
    bool library = (cc->header & LIBRARY_CONTEXT) != 0, plain = !general_only() && !(fn->header & (HDR_TRACE_OFF | HDR_TRACE_ON));
    if (plain) {
        if (library) [[unlikely]] {
            BodyScope scope(fn, cc);  // the library's scope, as call_function runs its body in
            ran = compiled::try_body(fn, args);
        } else {
            ran = compiled::try_body(fn, args);
        }
    }
    if (ran == compiled::NOT_RUN && (library || !plain)) {
        call_function(fn, name);
    } else {
        if (ran == compiled::RAN) [[likely]] {
            // Nothing looked at the context's values, so they were never set.
            Cell* callee = stack::reg.base;
            stack::reg.call_top = frame;
            stack::reg.base = stack::reg.bottom + frame->saved_base;
            callee[-1] = *callee;
            stack::reg.top = callee;
            return;
        }
        // A body with effects ran in the frame made as below: its value in
        // the base cell, or an exit pending.
        if (ran == compiled::NOT_RUN) {
            cell::set_context_values(cc, stack::index_of(stack::reg.base));
            frame->header |= stack::CATCH_RETURN;
            UntracedBody scope;
            const Cell* body = function::extra(fn) + function::EXTRA_BODY;
            if (cell::type(body) == T_BLOCK) eval_block(body_word(), body, true);
            else stack::set_result(&statics::unset_cell);
            if (!exits::pending() && is_tracing())  // the body started a trace
                emit_event(EV_EPILOG, function::extra(fn) + function::EXTRA_BODY, 0, fn, stack::reg.base);
        }
        end_body_in_frame(frame);
        return;
    }
    if (exits::pending()) return;
    stack::leave_func();
    stack::drop_below();
}

// A word holding a function whose arguments are all evaluated from the
// code, called untraced: the general call and call_function in one, without
// their layers (see function_body).
[[gnu::noinline]] uint32_t function_call(const Cell* code, uint32_t pos, const Cell* w, const Cell* value,
                                         uint32_t args, Node list);

// A word holding a native or action whose arguments are all evaluated from
// the code, called untraced: the general call without its walk of the
// argument list, its record and its checks of a callable the caller has seen.
// Nothing is held as a temporary root: the callable is read from the value
// stack below the frame, and the name's context node from the frame.
// Made once for each count of arguments (native_call picks the one), so
// that the gathering is unrolled.
template <uint32_t Args>
[[gnu::noinline]] uint32_t native_call_of(const Cell* code, uint32_t pos, const Cell* w, const Cell* value, Node list);

static_assert(MAX_PLAIN_ARGS == 4);

// Inlined wherever it is called: out of line, the pick costs its callers a
// call on every native they call.
ZEL_EVAL_INLINE inline uint32_t native_call(const Cell* code, uint32_t pos, const Cell* w, const Cell* value,
                                                   uint32_t args, Node list) {
    switch (args) {
    case 0: return native_call_of<0>(code, pos, w, value, list);
    case 1: return native_call_of<1>(code, pos, w, value, list);
    case 2: return native_call_of<2>(code, pos, w, value, list);
    case 3: return native_call_of<3>(code, pos, w, value, list);
    default: return native_call_of<4>(code, pos, w, value, list);
    }
}

Call code_call(const Cell* callable, const Cell* name, const Cell* code, uint32_t pos);

// ---- expressions -----------------------------------------------------------------------

// The control natives: the branches, which word_call may run in place of
// their call (branch_in_place), return, break and continue. The compiled
// programs take them in instructions of their own.
static inline bool is_in_place_native(uint32_t index) {
    return index == NAT_if || index == NAT_unless || index == NAT_either || index == NAT_return ||
           index == NAT_break || index == NAT_continue;
}

// A word whose value is not simply pushed: a call, or an error.
ZEL_EVAL_INLINE inline uint32_t word_call(const Cell* code, uint32_t pos, const Cell* w, const Cell* value) {
    if (word_class(value) == WORD_CALL) {
        if (cell::type(value) == T_NATIVE) {
            uint32_t index = cell::callable_index(value);
            if (index == NAT_if || index == NAT_unless || index == NAT_either)
                if (uint32_t next = branch_in_place(code, pos, w, value)) return next;
        }
        if (!general_only() && cell::type(value) != T_ROUTINE) {
            const ListMemo& memo = list_memo_of(value);
            if (memo.plain_args >= 0) {
                if (cell::type(value) == T_FUNCTION)
                    return function_call(code, pos, w, value, uint32_t(memo.plain_args), memo.list);
                return native_call(code, pos, w, value, uint32_t(memo.plain_args), memo.list);
            }
        }
        Call c = code_call(value, w, code, pos);
        return call(c);
    }
    if (cell::type(value) == T_UNSET) error::raise(Err::script_no_value, w);
    error::raise(Err::script_no_op_arg, w);
}

// The end of an assignment in its frame: the value in the frame given to
// the set-word the frame holds, the set event traced at pos, the frame
// closed over the value.
inline void store_from_frame(const Cell* code, uint32_t pos) {
    Cell word = *stack::reg.base;  // the frame's copy, kept current by the collector
    Cell* slot_value = stack::reg.base + 1;
    Cell* slot = cell::type(slot_value) == T_UNSET ? nullptr : context::store_slot(&word);
    if (slot) {
        context::note_store(slot, slot_value);
        *slot = *slot_value;
        stack::set_result(slot_value);
    } else {
        word::set_from_frame();
    }
    if (is_tracing()) emit_event(EV_SET, code, int32_t(pos), &word, stack::reg.base);
    stack::leave();
}

// An assignment in its frame (named by the set-word, which it holds): the
// value evaluated into the frame by value(), which answers the position
// after it, then given to the word.
template <class Value>
ZEL_EVAL_INLINE inline uint32_t set_word_framed(const Cell* code, const Cell* sw, Value value) {
    stack::enter_frame(sw, stack::KIND_NATIVE | interp_bit());
    stack::push(sw);
    uint32_t pos = value();
    if (exits::pending()) return pos;
    store_from_frame(code, pos);
    return pos;
}

// A set-path's assignment in its frame: the value evaluated into the frame
// by value(), which answers the position after it, then set through the
// path (held meanwhile). Library code names the frame eval-set-path, which
// call-stack reports show.
template <class Value>
ZEL_EVAL_INLINE inline uint32_t set_path_framed(const Cell* code, Cell* path, Value value) {
    temp_roots::Hold hold(path);
    stack::enter_frame(eval_state.library ? words::word(words::W_eval_set_path) : anon(),
                       stack::KIND_NATIVE | interp_bit());
    uint32_t pos = value();
    if (exits::pending()) return pos;
    eval_path(path, PATH_SET, code, pos);
    if (exits::pending()) return pos;
    if (is_tracing()) emit_event(EV_SET, code, int32_t(pos), path, stack::reg.base);
    stack::leave();
    return pos;
}

// The op! that the word at the position holds, or null: only a word bound to
// a context that has values is looked at. Good until anything evaluates.
ZEL_EVAL_INLINE inline const Cell* op_of(const Cell* w) {
    if (cell::type(w) != T_WORD) return nullptr;
    const Cell* slot = context::bound_slot(w);
    return slot && cell::type(slot) == T_OP ? slot : nullptr;
}

ZEL_EVAL_INLINE inline const Cell* infix_op_at(SeriesBuffer* b, uint32_t pos) {
    return pos < cell_count(b) ? op_of(series::cells(b) + pos) : nullptr;
}

// Applies the operators that follow, each to the value before it. b is the
// code's buffer, fetched again only after something was evaluated.
// The general application of the operator in the slot at the position (the
// word there) to the top value: its frame, its right operand evaluated
// (into the frame by operand, where the operator's fast path takes the left
// value: a compiled program's call there, I_RIGHT_CALL; else by the
// operator's call, which gathers it).
template <class Operand = CodeOperand>
ZEL_EVAL_INLINE inline uint32_t infix_call(const Cell* code, uint32_t pos, SeriesBuffer* b, const Cell* slot,
                                                  FastOp fast, Operand operand = {}) {
    Cell held[2] = {unwrap(slot), series::cells(b)[pos]};  // the operator and its word, adjacent
    Cell &op = held[0], &w = held[1];
    if (fast.takes & takes_of(stack::last())) return infix_evaluated(held, fast, code, pos + 1, operand);
    if (is_tracing()) emit_fetch(code, pos, &w, &op);
    Call c = code_call(&op, &w, code, pos + 1);
    c.infix = true;
    return call(c);
}

uint32_t infix(const Cell* code, uint32_t pos, SeriesBuffer* b);

// infix() from an operator that value_in_place could not apply in place.
uint32_t infix_from(const Cell* code, uint32_t pos, SeriesBuffer* b, const Stop& stop);

// The look-ahead after a value: the common answer (no word follows) inline.
static inline uint32_t infix_after(const Cell* code, uint32_t pos, SeriesBuffer* b) {
    if (pos >= cell_count(b) || cell::type(series::cells(b) + pos) != T_WORD) return pos;
    return infix(code, pos, b);
}

// The value a code cell evaluates to when that is the cell itself or the
// value of a word that simply pushes it; else null.
ZEL_EVAL_INLINE inline const Cell* plain_value(const Cell* c) {
    uint32_t t = cell::type(c);
    if (t == T_WORD) {
        const Cell* value = context::bound_slot(c);
        return value && word_class(value) == WORD_PUSH ? value : nullptr;
    }
    if (SELF_EVALUATING.of[t]) return c;
    return t == T_PATH ? path_value(c) : nullptr;
}

// The value of a block that is one such cell from its index, which a run
// of the block would give and nothing else; else null.
// b: the block's buffer.
ZEL_EVAL_INLINE inline const Cell* lone_value(const Cell* block, SeriesBuffer* b) {
    uint32_t first = uint32_t(cell::series_index(block));
    return first + 1 == cell_count(b) ? plain_value(series::cells(b) + first) : nullptr;
}

// The value an untraced expression starts with when its first cell
// evaluates to itself or is a word that simply pushes its value; else null,
// for expression().
ZEL_EVAL_INLINE inline const Cell* pushed_value(SeriesBuffer* b, uint32_t pos) {
    if (general_only()) return nullptr;
    const Cell* c = series::cells(b) + pos;
    uint32_t t = cell::type(c);
    if (t != T_WORD) return SELF_EVALUATING.of[t] ? c : nullptr;
    const Cell* value = context::bound_slot(c);
    return value && word_class(value) == WORD_PUSH ? value : nullptr;
}

// An expression of a plain value and operators that apply in place (see
// infix_in_place) gives its value without a frame, a held cell or a safe
// point: nothing in it can call, raise or collect. The value is pushed and
// the operators applied while they can be; answers the position reached,
// with stop->op null when the expression ends there, else the operator there
// (its slot and fast path in *stop) is the evaluator's to apply (infix_from
// goes on from it as infix() would); 0, with nothing pushed, when the
// expression starts with no plain value (computed_in_place takes some of
// those). A full value stack is left to the evaluator, whose overflow error
// names the code.
[[gnu::noinline]] uint32_t value_in_place(SeriesBuffer* b, uint32_t pos, const Cell* value, Stop* stop);

// Whether the argument entry takes a value of the type.
ZEL_EVAL_INLINE inline bool entry_takes(const Cell* entry, uint32_t type) {
    TypeBit bit = TYPE_BITS.of[type];
    return (typeset::words(entry)[bit.word] & bit.mask) != 0;
}

// max (op 1) or min (op 0) of two integer!s, or of an integer! or float!
// and a float!, as the native answers them (FAST_EXTREME, which
// fast_answer does not take): a NaN wins (the first where both are); else
// the second where the first is lesser for max, not lesser for min, the
// first else; false for any other values.
[[gnu::noinline]] bool extreme_answer(uint8_t op, const Cell* first, const Cell* second, Cell* out);

// The answer of an action's fast path that selects, queries or computes a
// number, into out; false when it has none for these arguments (second is
// first for an action of one argument).
// The selections and queries in line, as the hot loops' steps call them;
// a number's action out of line.
ZEL_EVAL_INLINE inline bool fast_answer(Fast f, const Cell* first, const Cell* second, Cell* out) {
    return f.kind == FAST_PICK     ? cell::type(second) == T_INTEGER &&
                                         actions::select_inline(first, cell::get_int(second), out)
           : f.kind == FAST_SELECT ? map::select_key(first, second, out)
           : f.kind == FAST_FIND   ? actions::find_inline(first, second, out)
           : f.kind == FAST_QUERY  ? actions::query_inline(first, f.op, out)
           : f.kind == FAST_ARITH  ? actions::arith_inline(f.op, first, second, out)
                                   : actions::number_inline(first, f.op, out);
}

// An expression that starts with a call of an action (the value of the
// word at the position) whose fast path selects (pick: a block and an
// integer; select: a map and a key), queries (length?, next, ...: a block)
// or computes a number, with its arguments written as plain values and no
// operator after the last one (which would make it an expression): the fast
// path's answer, when it has one and the argument list takes the arguments
// as they are, pushed and the operators after it applied as value_in_place
// does. 0 with nothing pushed otherwise.
[[gnu::noinline]] uint32_t computed_in_place(SeriesBuffer* b, uint32_t pos, const Cell* action, Stop* stop);

// The common answer (the expression starts with a plain value) inline.
ZEL_EVAL_INLINE inline uint32_t expression_in_place(SeriesBuffer* b, uint32_t pos, Stop* stop) {
    if (pos >= cell_count(b)) return 0;
    const Cell* c = series::cells(b) + pos;
    if (cell::type(c) == T_WORD) {  // looked up once
        const Cell* value = context::bound_slot(c);
        if (!value) return 0;
        if (word_class(value) == WORD_PUSH) return value_in_place(b, pos, value, stop);
        return cell::type(value) == T_ACTION ? computed_in_place(b, pos, value, stop) : 0;
    }
    if (SELF_EVALUATING.of[cell::type(c)]) return value_in_place(b, pos, c, stop);
    if (cell::type(c) != T_PATH) return 0;
    const Cell* value = path_value(c);
    return value ? value_in_place(b, pos, value, stop) : 0;
}

// if, unless and either whose condition applies in place, with their
// blocks written as plain values and no operator after the last: the
// native's work without gathering its arguments through the evaluator. A
// branch that if or unless does not take answers none without a frame,
// which nothing in it could have seen; a branch taken runs in the native's
// frame, filled as the call fills it (the condition and the blocks), so
// errors and listings see the same call. The argument list must take the
// arguments as they are. Answers the position after the call, or 0 to leave
// the call to the general path, with nothing pushed.
[[gnu::noinline]] uint32_t branch_in_place(const Cell* code, uint32_t pos, const Cell* w, const Cell* native);

// The answer of if or unless in place of the condition when it takes no
// branch: none. False when a block must run (either's always does; its
// unset condition raises in the frame).
ZEL_EVAL_INLINE inline bool branch_answer(uint32_t index, Cell* condition) {
    if (index == NAT_either || logic::is_truthy(condition) == (index == NAT_if)) return false;
    *condition = statics::none_cell;
    return true;
}

// The branch if, unless or either takes, the condition pushed (in place of
// the call) and the blocks read where they lie; at is the position after
// the call.
ZEL_EVAL_INLINE inline uint32_t take_branch(uint32_t index, Cell* condition, const Cell* const* branch,
                                                   const Cell* w, const Cell* native, uint32_t at) {
    if (branch_answer(index, condition)) return at;
    return take_block(index, condition, branch, w, native, at);
}

// take_branch when a block must run: in the native's frame, filled as the
// call fills it, so that errors and listings see the same call.
ZEL_EVAL_INLINE inline uint32_t take_block(uint32_t index, Cell* condition, const Cell* const* branch,
                                                  const Cell* w, const Cell* native, uint32_t at) {
    eval_block(anon(), branch_frame(index, condition, branch, w, native), true);
    return branch_left(at);
}

// The branch's frame, opened and filled: the block it takes (in the frame).
ZEL_EVAL_INLINE inline Cell* branch_frame(uint32_t index, Cell* condition, const Cell* const* branch,
                                                 const Cell* w, const Cell* native) {
    uint32_t blocks = index == NAT_either ? 2 : 1;
    if (condition + 2 + blocks < stack::reg.limit) {  // no push below would overflow: written in place
        Cell value = *condition;
        *condition = *native;
        stack::reg.top = condition + 1;
        stack::enter_frame(w, stack::KIND_NATIVE | interp_bit());
        condition[1] = value;
        condition[2] = *branch[0];
        if (blocks == 2) condition[3] = *branch[1];
        stack::reg.top = condition + 2 + blocks;
    } else {
        Cell args[3] = {*condition, *branch[0], branch[1] ? *branch[1] : statics::none_cell};
        stack::reg.top = condition;
        stack::push(native);
        stack::enter_frame(w, stack::KIND_NATIVE | interp_bit());
        for (uint32_t k = 0; k <= blocks; k++) stack::push(args + k);
    }
    Cell* base = stack::reg.base;
    return index != NAT_either || logic::check_condition(base) ? base + 1 : base + 2;
}

// After the taken block: the frame closed, the value in place of the call
// (left open on an exit).
ZEL_EVAL_INLINE inline uint32_t branch_left(uint32_t at) {
    if (exits::pending()) return at;
    stack::leave();
    stack::drop_below();
    return at;
}

// A halt asked for from outside (Ctrl-C) is taken at the safe point: the
// word halt's function runs there, and the expression stops when it leaves
// an exit pending (it throws to the console); true then. A halt that is no
// function is not called.
[[gnu::cold, gnu::noinline]] bool take_halt();

// The halt taken inside a native (evaluator::take_due_halt): the native's
// callers do not test for the exit, so it leaves as the exception, which the
// evaluation around the call turns back into the pending code (run).
void take_halt_raising();

// One expression from the position; b is the code's buffer, fetched by the
// caller since the last evaluation (and again here after a collection). A
// value that evaluates to itself, or a word holding one, is pushed here, and
// the buffer stays valid for the look-ahead; the rest (and anything while
// the general path alone runs, see general_only) goes to compound_expression.
uint32_t expression(const Cell* code, uint32_t pos, bool infix_off, SeriesBuffer* b);

// expression() after expression_in_place found no plain value to start
// with (or could not run, which compound_expression handles as well).
uint32_t first_expression(const Cell* code, uint32_t pos, SeriesBuffer* b);

// Selects one step: the fast paths for a block and an integer and for an
// object's field, else the walk's step through the value's eval-path action
// (always for the step before a set's last, which records where its answer
// lives).
void step(path_walk::Walk& w, Cell* element, uint32_t index, PathMode mode, uint32_t remaining);

bool field_ref(const Cell* path, bool setting, FieldRef* f);

uint32_t eval_path(const Cell* path_value, PathMode mode, const Cell* code, uint32_t pos);

// ---- running a block ------------------------------------------------------------------------

// The current code follows the innermost eval of a block that is not the
// library's own: the user's code, also where a library function runs it (as
// the console and do-file do), but no block of a library function's body.
// The scopes form a chain whose code cells the collector marks (mark_roots),
// so a scope's cell is rooted and kept current like a held one.
struct CodeScope {
    Cell* code;
    Cell* saved;
    CodeScope* outer;
    static inline CodeScope* innermost = nullptr;
    ZEL_EVAL_INLINE explicit CodeScope(Cell* code) : CodeScope(code, code_buffer(code)) {}
    // b: the code's buffer, found by the caller.
    ZEL_EVAL_INLINE CodeScope(Cell* code, const SeriesBuffer* b) : code(code), saved(eval_state.code), outer(innermost) {
        innermost = this;
        if (!(b->flags & SER_LIBRARY)) eval_state.code = code;
    }
    ZEL_EVAL_INLINE ~CodeScope() {
        innermost = outer;
        eval_state.code = saved;
    }
    CodeScope(const CodeScope&) = delete;
    CodeScope& operator=(const CodeScope&) = delete;
};

// The evaluator's one measure of how deep it is: every block or paren run
// as code (past the in-place path) counts one level while it runs, on
// every path, and a level is refused with `stack-overflow` when it would
// pass MAX_NESTING, or when the value stack or the call stack has less
// than its spare left. So a recursion ends on entering a block, at the same
// level and with that block (at its head) as the error's near, whichever
// path ran it, and the stacks' own limits are met only by a single level
// that pushes more than the spare. A fast path that answers a block
// without running it refuses to where nesting_full() holds, so that the
// general path raises.
// MAX_NESTING is far past what recursion through calls reaches (the value
// stack fills first) and keeps the machine stack of the deepest nesting of
// parens well inside its budget, which then fails at once.
constexpr uint32_t MAX_NESTING = 60000;
constexpr uint32_t VALUE_SPARE = 32;
// The call stack is looked at as well: the paths differ in the frames they
// push between two blocks (the general path's operators, assignments and
// set paths take frames of their own, the fast paths' do not), and a
// recursion of two frames to three or four cells a level fills it first.
constexpr uint32_t CALL_SPARE = 32;

ZEL_EVAL_INLINE inline bool nesting_full() {
    return eval_state.nesting >= MAX_NESTING || stack::reg.top + VALUE_SPARE >= stack::reg.limit ||
           stack::reg.call_top + CALL_SPARE >= stack::reg.call_limit;
}

// nesting_full() for a block that a fast path would answer without running
// it, where the general path might have pushed a frame or a few cells more
// before it enters the block.
ZEL_EVAL_INLINE inline bool nesting_near_full() {
    return eval_state.nesting + 1 >= MAX_NESTING || stack::reg.top + 2 * VALUE_SPARE >= stack::reg.limit ||
           stack::reg.call_top + 2 * CALL_SPARE >= stack::reg.call_limit;
}

// Raises `stack-overflow` for the block about to run (b its buffer),
// unless the block cannot nest further (no paren, no word or path naming a
// function), which the fast paths often answer without entering it: such a
// block counts its level but is never refused.
[[gnu::cold, gnu::noinline]] bool nesting_overflow(const Cell* block, const SeriesBuffer* b);

struct Nesting {
    ZEL_EVAL_INLINE Nesting(const Cell* block, const SeriesBuffer* b) {
        if (nesting_full()) [[unlikely]]
            nesting_overflow(block, b);
        // A backstop where the machine stack is far smaller than usual, and
        // in the sanitizer builds, whose frames are several times larger.
        stack_guard::check_evaluator();
        eval_state.nesting++;
    }
    ZEL_EVAL_INLINE ~Nesting() { eval_state.nesting--; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// A trace event emitted from a block run without its frame reports as its
// base the cell the frame's base would have been.
void emit_at(Cell* slot, uint32_t event, const Cell* code, uint32_t pos, const Cell* value);

// Evaluates from the position to the live tail, each expression into the
// slot (the result slot of the block's frame, or where it would be when the
// block runs without one); b is the code's buffer, good until the first
// evaluation. False on a pending exit (also one that arrived as the
// exception, which becomes the pending code again here).
bool run(Cell* code, uint32_t pos, SeriesBuffer* b, Cell* slot);

}  // namespace detail

}  // namespace interp
}  // namespace zel
