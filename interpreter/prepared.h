// Prepared blocks: the decoded form of a block that runs as code, kept in a
// side table by the block's node, so that a block run again and again (a
// loop body, a function body, a branch) is not worked out from its cells on
// every run.
//
// A form is made the second time a block runs (the first run marks the
// buffer SER_RAN), from the cells as they are then; the buffer is marked
// SER_PREPARED, which every writer of its cells clears (its cells are
// written only through series::writable_cells or writable_bytes),
// and the form also records the buffer's head and tail. The evaluator uses a
// form only while the mark and the extent hold, and checks them again after
// everything that may run code; what a form caches from outside the block
// (a word's value, an operator, a callable) is compared where the general
// evaluator would look it up. Any miss runs the general evaluator from that
// expression's position: the general evaluator is the reference.
//
// Each expression is one of a few kinds (a chain of a value and operators
// applied in place, its assignment to a word), else it is
// general. A chain may start with a function's call whose arguments
// are chains themselves (calls nested in them): such a chain runs code. A
// form is decoded up to the first expression whose end only a run can tell
// (a general one) and grows as runs find where those end.
//
// Forms name nodes: every collection forgets them all (the collector may
// free and reuse nodes and move node frames), as it forgets the evaluator's
// other memos; a form running across a collection notices by the
// generation count and leaves the rest of its block to the general
// evaluator. Their memory is bounded: a block of more than MAX_CELLS cells
// is not prepared, and when the forms together pass MAX_BYTES no more are
// made and a collection is asked for, which forgets them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "interpreter/form_table.h"
#include "kernel/cell.h"
#include "kernel/memory.h"

namespace zel {
namespace prepared {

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

// The value slot of a form's word as last looked up, for a word of the
// global context or an object's (whose values block moves only with its
// buffer, while function locals live on the value stack): good while
// node::epoch is the same. on: the word is of such a context; epoch 0 never
// matches. Runs fill it in (the form's other parts stay as decoded).
// local: the word is bound to a context whose values live on the value
// stack (a function's), whose slot is read from the context's values index
// without the general lookup's tests: a context's kind is fixed when it is
// made, and a form does not outlive a collection, which alone frees nodes.
// checked: the slot was found holding the callable or op! its site decoded
// at this epoch; every store that replaces such a value counts the epoch
// (context::note_store), so the site takes it without comparing while the
// epoch stands. Cleared whenever the slot is looked up again.
struct SlotCache {
    Cell* slot;
    uint64_t epoch;
    bool on;
    bool local;
    bool checked = false;
};

// An operand: a value written in the code, a word's value, or a call of a word holding a callable whose arguments are all
// evaluated, each a chain (Form::calls; first operands only). A call of an
// action the evaluator answers in place (pick, length?, ...) written as a
// right operand (n + length? r), its arguments values or words and no
// operator after them, is L_INLINE_CALL: its cells are the form's own.
enum LeafKind : uint8_t { L_VALUE, L_WORD, L_CALL, L_INLINE_CALL };
struct Form;
// An L_INLINE_CALL's call as decoded: its word, the callable the word held
// and the argument list's entries, its arguments (values written in the
// code, or words), with their slot caches. Good while its form holds.
struct InlineCall {
    uint32_t arity;  // 1 or 2
    Cell word;
    mutable SlotCache word_cache;
    Cell callable;
    Cell args[2];
    mutable SlotCache arg_caches[2];
    Cell entries[2];
};
struct Leaf {
    Cell cell;  // the code's cell (the callable's word for a call)
    LeafKind kind;
    uint32_t call;  // in Form::calls
    mutable SlotCache cache;  // of an L_WORD
    const InlineCall* inline_call;  // an L_INLINE_CALL's (in Form::inline_calls)
};

// A call in a chain: the callable its word held when decoded, and its
// arguments (args in Form::args, one per argument).
struct CallNode {
    Cell callable;
    uint32_t args, arg_count;
    uint8_t pad[8];  // to a power of two: the runners index calls
};
static_assert(sizeof(CallNode) == 32, "a call's size is a power of two: the runners index calls");

// An argument: its chain, and when that is one value written in the code
// or one word with no operator after it, the cell itself (pushed without
// reading the chain).
enum ArgKind : uint8_t { A_VALUE, A_WORD, A_CHAIN, A_CALLS };
struct Arg {
    Cell cell;
    Cell entry;  // the callable's argument-list entry for it
    uint32_t chain;
    uint32_t end;  // the position after it
    ArgKind kind;
    bool word_after;  // a word lies at end: it must not hold an op! now
    uint8_t pad[20];  // to a power of two: the runners index arguments
};
static_assert(sizeof(Arg) == 64, "an argument's size is a power of two: the runners index arguments");

// What an operator does to two integer! operands without its generic
// path: set with the fast path when both its arguments take integers.
enum IntOp : uint8_t {
    INT_NONE, INT_ADD, INT_SUBTRACT, INT_MULTIPLY, INT_REMAINDER,
    INT_EQUAL, INT_NOT_EQUAL, INT_LESSER, INT_LESSER_OR_EQUAL, INT_GREATER, INT_GREATER_OR_EQUAL
};

// An operator after a value: the word, and the op! it held when decoded
// (header and index as one word, and the node of its extra block). fast is
// the evaluator's fast path of that op! (kind, op code, operand types) and
// int_op its integer case, filled on the first run.
struct OpStep {
    Cell word;
    mutable SlotCache cache;
    uint64_t head;
    Node extra;
    bool fast_known;
    IntOp int_op;
    std::array<uint8_t, 3> fast;
    uint32_t end;  // the position after the right operand
    Leaf right;
    uint8_t pad[8];  // to a power of two: the runner indexes and walks steps
};
static_assert(sizeof(OpStep) == 128, "a step's size is a power of two: the runner indexes and walks steps");

// A value and the operators after it; end is the position after the last
// operand (when a word lies there, the evaluator checks that it holds no
// op! before it takes the chain as a whole expression).
struct Chain {
    Leaf first;
    uint32_t ops, op_count;  // the steps in Form::ops
    uint32_t start;          // where the first operand is
    uint32_t end;
    bool runs;               // a call: it runs code
    bool word_after;         // a word lies at end (see Arg::word_after)
    bool word_int;           // a word, one operator and an integer! written in the code (i + 1, n < 10)
    uint8_t pad[53];         // to a power of two: the runners index chains
};
static_assert(sizeof(Chain) == 128, "a chain's size is a power of two: the runners index chains");

enum ExprKind : uint8_t {
    E_GENERAL,     // run by the general evaluator
    E_CHAIN,       // a chain (one that runs code starts with a call)
    E_SET,         // word: chain
};

struct Expr {
    ExprKind kind;
    bool runs;       // its chain runs code (Chain::runs, read without the chain)
    bool word_next;  // a word lies at next: it must not hold an op! now
    uint32_t pos;    // where the expression starts
    uint32_t next;   // where the next starts; 0 until a run finds it
    uint32_t chain;  // in Form::chains
    Cell word;       // the set-word
    mutable SlotCache cache;  // of the word: an E_SET's
    mutable SlotCache next_cache;  // of the word at next (word_next)
    uint8_t pad[48];  // to a power of two: the runners index expressions
};
static_assert(sizeof(Expr) == 128, "an expression's size is a power of two: the runners index expressions");


// A chain or its assignment; pure when it runs no code.
inline bool is_chain(const Expr& e) { return e.kind == E_CHAIN || e.kind == E_SET; }
inline bool is_pure(const Expr& e) { return is_chain(e) && !e.runs; }

struct Form {
    Node node;
    uint32_t start;  // the block's index the form starts at
    uint32_t head, tail;
    std::vector<Expr> exprs;
    uint32_t count;  // of exprs, when pure
    std::vector<Chain> chains;
    std::vector<OpStep> ops;
    std::vector<CallNode> calls;
    std::vector<Arg> args;  // the calls' arguments
    std::vector<std::unique_ptr<InlineCall>> inline_calls;  // the L_INLINE_CALL leaves'
    std::vector<Cell> snapshot;  // the cells when prepared (sanitizer builds)
    bool decoded;    // every expression is in exprs
    bool pure;       // decoded, and every expression a chain or its assignment that runs no code
    size_t bytes;
};

// A word's slot cache as a form starts it (see SlotCache): on for a word
// of the global context, or, when read (not assigned), of an object's.
SlotCache cache_for(const Cell* word, bool assigned);

// Off with ZEL_PREPARE=0 (read at init).
extern bool enabled;
// Counts the collections that forgot every form.
extern uint32_t generation;

void init();
// The form of the block's node, or null.
extern FormTable<Form> table;
inline Form* find(Node n) { return table.find(n); }
// Whether a form holds for the buffer: unchanged since the form was made.
// The head and tail lie side by side in both, and are compared as one word.
inline bool holds(const Form* f, const SeriesBuffer* b) {
    static_assert(offsetof(Form, tail) == offsetof(Form, head) + 4);
    static_assert(offsetof(SeriesBuffer, tail) == offsetof(SeriesBuffer, head) + 4);
    uint64_t form_extent, buffer_extent;
    std::memcpy(&form_extent, &f->head, sizeof form_extent);
    std::memcpy(&buffer_extent, &b->head, sizeof buffer_extent);
    return (b->flags & SER_PREPARED) && form_extent == buffer_extent;
}
// The k-th expression left to the general evaluator from now on (a run
// found the form cannot take it): the form is then not pure.
inline void to_general(Form* f, uint32_t k) {
    f->exprs[k].kind = E_GENERAL;
    f->pure = false;
}
// The number of arguments of a callable whose arguments are all evaluated
// (see the evaluator's plain_arguments), or -1 (also when its argument list
// is not made yet: nothing is made while decoding). In the evaluator.
int32_t plain_arity(const Cell* callable);
// The entries of the argument list of such a callable (good until memory is
// allocated). In the evaluator.
const Cell* argument_entries(const Cell* callable);
// The number of arguments of a call of the callable written in a block
// when the evaluator answers it in place given plain values for arguments
// (pick, length?, ...), or 0. In the evaluator.
uint32_t inline_arity_of(const Cell* callable);
// Makes the form of the block (its node and index), or null when it cannot
// be made now or would gain nothing (no expression of it is a chain or its
// assignment: then the buffer is marked SER_PLAIN and no form is kept);
// marks the buffer SER_PREPARED.
Form* make(const Cell* block);
// Decodes the expression at the position (a run has found it starts there)
// and appends it; false when nothing more can be decoded.
bool extend(Form* f, uint32_t pos);
// Counts the form's memory again (after it grew).
void account(Form* f);
// Forgets every form (at each collection).
void forget_all();
// Sanitizer builds: aborts when the cells differ from those the form was
// made from while the buffer's mark says they are unchanged (a writer that
// did not unprepare).
#ifdef ZEL_CHECK_PREPARED
inline void check_unchanged(const Form* f, const SeriesBuffer* b) { check_snapshot(f->snapshot, b, "prepared block"); }
#else
inline void check_unchanged(const Form*, const SeriesBuffer*) {}
#endif

}  // namespace prepared
}  // namespace zel
