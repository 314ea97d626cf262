// The evaluator's private header, second part: the runners of prepared forms
// that more than one of the evaluator's files inline, and the block runner
// eval_block (see eval_internal.h for the rules).
#pragma once

#include "interpreter/eval_internal.h"

namespace zel {
namespace interp {

namespace detail {

// ---- prepared blocks: the contract of the fast paths --------------------------------------
// Everything from here on (forms, chains that call) is a
// shortcut of the general evaluator (eval.cpp), which is the reference: each shortcut must leave the
// same values, effects, errors and trace as the general path would, and
// falls back to it wherever what it assumes does not hold.
//
// What a form assumes. A form (prepared::Form) was decoded from its block's
// cells once; it is used only while
// - the block is unchanged: the buffer's SER_PREPARED mark is set and its
//   head and tail are those recorded (prepared::holds);
// - it is of the current generation: prepared::generation is counted up by
//   every collection, which forgets all forms (as it forgets the argument
//   list and operator memos: it may free a node and hand it to another
//   series), and by every remaking of a form. Whatever keeps a form past
//   one run (LoopBlock, a Tree) records the generation and compares it
//   before use;
// - each cached slot is where it was: a SlotCache holds
//   node::epoch, which node::set and node::set_moved (the places a node's
//   buffer is set, moved or freed) count up (a move only of a context's
//   values or words, SER_SLOTS, or of code: no cache points elsewhere);
// - each word still holds a value of the class the form was decoded for:
//   a chain's word a value that is simply pushed (word_class), an operator
//   word the same op! (same_op), a call's word the identical callable cell
//   (same_callable, bit for bit). These are compared where the general
//   evaluator would look the word up; a callable or op! found the same is
//   then taken without comparing while the epoch stands (checked_slot).
// The code epoch. node::epoch is also the code epoch: besides the moves of
// buffers it counts every change that breaks the above, where it is made,
// so that one compare stands for them all: a block that ran as code losing
// its marks or changing its extent (series::unprepare, called by every
// writer of cells and every writer of a tail), a growth or move of its
// buffer, the forms forgotten or one remade (prepared::generation), and a
// store into a word's slot that replaces a callable or op!
// (context::note_store, called by every writer of a context's values: the
// set-words of the general path, of forms and in their frames, set-paths
// and object fields, word::set_value and context::set_word_value, which
// set, unset, foreach, repeat, parse and the natives use, context::put,
// the programs' stores). Stores over other values (a number over a number)
// and writes of blocks that never ran count nothing: a callable is taken
// unread only where it was found, and a value a form pushes has its class
// tested as it is read. A form after code ran
// (still_holds, Tree::holds) holds when the epoch is the one taken when it
// was last found to hold; else its generation, mark and extent are
// compared as before. Sanitizer builds compare on every such hit and abort
// when a writer changed what a form assumes without counting.
// - no trace runs and the shortcuts are on (general_only, the attention
//   word's TRACING and GENERAL bits).
// What a run learns is kept in the expression and holds for the form's
// life or, where it depends on more, is checked at each use: where the
// expression ends (Expr::next, compared after every general step).
//
// The writers that break it. Cells of a block are written only through
// series::writable_cells, block::writable_cell_at or series::writable_bytes,
// which clear the code marks (SER_PREPARED, SER_RAN, SER_PLAIN, and
// SER_COMPILED of compiled.h); the action
// lookup (actions::row_for) clears them for every writing action on an
// any-block, and bind, new-line and swap directly; a grown or copied buffer
// has none; an append past the tail changes the extent. Sanitizer builds compare each prepared
// block's cells with a snapshot and look every cached slot up again.
//
// The value stack. A fast path computes an expression's value at its slot
// (the cell the general path would push it to; run_prepared puts the top
// back at the slot before each expression). Cells above stack::reg.top
// belong to nobody: any code that runs (a call, a general step, a safe
// point's collection) may overwrite them.
//
// How a fallback resumes. A guard that misses before anything of its
// expression ran returns no position (0), and run_prepared hands that
// expression to expression() from its start and marks it general for the
// form's life (prepared::to_general: the form is then not pure). A chain that misses after part of it ran goes on from
// the cells at the position reached: the remaining arguments through
// plain_arguments, the remaining operators through infix (tree_chain).
// After anything that may have run code (a call, a general step)
// the form must still hold (form_after_step: generation, mark and extent,
// no trace, the same end); else the rest of the block runs in run(), the
// general loop, from the next expression. Exits thrown inside are taken as
// the general loop takes them (a pending exit).
//
// Below: a block's form run expression by expression. A plain chain and an
// assignment of one are computed from the form as
// value_in_place computes them from the cells; a chain that starts with a
// call runs as tree_chain runs it.

using prepared::Form;

[[gnu::noinline]] void learn_fast(prepared::OpStep& s, const Cell* op);

ZEL_EVAL_INLINE inline FastOp fast_of(prepared::OpStep& s, const Cell* op) {
    if (!s.fast_known) [[unlikely]] learn_fast(s, op);
    return FastOp{Fast{FastKind(s.fast[0]), s.fast[1]}, s.fast[2]};
}

ZEL_EVAL_INLINE inline bool int_arith(prepared::IntOp op, int32_t a, int32_t b, int32_t* r) {
    using namespace prepared;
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

ZEL_EVAL_INLINE inline bool int_inline(prepared::IntOp op, Cell* out, const Cell* left, const Cell* right) {
    using namespace prepared;
    int32_t a = cell::get_int(left), b = cell::get_int(right), r;
    switch (op) {  // int_arith's cases each with its op known, so that its switch folds away
    case INT_ADD:
        if (!int_arith(INT_ADD, a, b, &r)) return false;
        break;
    case INT_SUBTRACT:
        if (!int_arith(INT_SUBTRACT, a, b, &r)) return false;
        break;
    case INT_MULTIPLY:
        if (!int_arith(INT_MULTIPLY, a, b, &r)) return false;
        break;
    case INT_REMAINDER:
        if (!int_arith(INT_REMAINDER, a, b, &r)) return false;
        break;
    case INT_EQUAL: return cell::make_logic(out, a == b), true;
    case INT_NOT_EQUAL: return cell::make_logic(out, a != b), true;
    case INT_LESSER: return cell::make_logic(out, a < b), true;
    case INT_LESSER_OR_EQUAL: return cell::make_logic(out, a <= b), true;
    case INT_GREATER: return cell::make_logic(out, a > b), true;
    default: return cell::make_logic(out, a >= b), true;
    }
    actions::store_cell(out, left->header, left->w1, uint32_t(r), left->w3);
    return true;
}

ZEL_EVAL_INLINE inline bool int_inline(const prepared::OpStep& s, Cell* out, const Cell* left, const Cell* right) {
    return int_inline(prepared::IntOp(s.int_op), out, left, right);
}

// A form's word's slot through its cache (see prepared::SlotCache), as
// context::bound_slot answers it. Sanitizer builds look the slot up afresh
// on every hit and abort when the cache is stale (a buffer that moved
// without node::set), and likewise for a function's word.
template <bool plain = false>
ZEL_EVAL_INLINE inline Cell* cached_slot(const Cell* word, prepared::SlotCache& c) {
    if (c.epoch == node::epoch) {
#ifdef ZEL_CHECK_PREPARED
        if (c.slot != context::bound_slot<plain>(word)) {
            std::fprintf(stderr, "zel: a remembered word slot is stale\n");
            std::abort();
        }
#endif
        return c.slot;
    }
#ifdef ZEL_CHECK_PREPARED
    if (c.local && context::stack_slot(word) != context::bound_slot<plain>(word)) {
        std::fprintf(stderr, "zel: a function word's slot is not the one its context gives\n");
        std::abort();
    }
#endif
    if (c.local) return context::stack_slot(word);
    Cell* slot = context::bound_slot<plain>(word);
    if (c.on && slot) {
        c.slot = slot;
        c.epoch = node::epoch;
        c.checked = false;
    }
    return slot;
}

// The callable or op! a site decoded, still its word's value: the slot, or
// null. same(slot) compares the value with the one decoded; a slot found
// the same is taken without comparing while the epoch stands (see
// SlotCache::checked). Sanitizer builds compare on every hit and abort when
// a store replaced the value without counting the epoch.
template <class Same>
ZEL_EVAL_INLINE inline const Cell* checked_slot(const Cell* word, prepared::SlotCache& c, Same same) {
    if (c.checked && c.epoch == node::epoch) {
#ifdef ZEL_CHECK_PREPARED
        if (c.slot != context::bound_slot(word) || !same(c.slot)) {
            std::fprintf(stderr, "zel: a word's callable changed without counting the epoch\n");
            std::abort();
        }
#endif
        return c.slot;
    }
    const Cell* value = cached_slot(word, c);
    if (!value || !same(value)) return nullptr;
    if (c.epoch == node::epoch && c.slot == value) c.checked = true;  // a remembered slot, not a local
    return value;
}

// The callable a site decoded (bit for bit), still its word's value.
ZEL_EVAL_INLINE inline const Cell* same_callable(const Cell* word, prepared::SlotCache& c, const Cell* callable) {
    return checked_slot(word, c, [callable](const Cell* value) { return same_bits(value, callable); });
}

bool chain_into(Form* f, const prepared::Chain& ch, Cell* out);

inline bool chain_value(Form* f, const prepared::Chain& ch, Cell* out);

// An operator step's word still holding its op!, compared by its first two
// words (its header holds the type) and its extra block: the op!, or null.
ZEL_EVAL_INLINE inline const Cell* same_op(const prepared::OpStep& s) {
    return checked_slot(&s.word, s.cache,
                        [&s](const Cell* op) { return op_head(op) == s.head && cell::callable_extra(op) == s.extra; });
}

// A right operand that is a call of an action answered in place written
// in the form's block (prepared::L_INLINE_CALL): its value into out as
// computed_in_place computes it, or null. It runs no code. Its cells are
// the form's, its words read through their caches, and the call's list is
// the one its callable had; the chain's end is checked for an operator as
// any chain's is.
[[gnu::noinline]] const Cell* inline_operand_value(const prepared::Leaf& l, Cell* out);

// An operand's value, or null when the general evaluator must take it.
ZEL_EVAL_INLINE inline const Cell* leaf_value(const prepared::Leaf& l, Cell* scratch) {
    switch (l.kind) {
    case prepared::L_VALUE: return &l.cell;
    case prepared::L_WORD: {
        const Cell* value = cached_slot(&l.cell, l.cache);
        return value && word_class(value) == WORD_PUSH ? value : nullptr;
    }
    case prepared::L_INLINE_CALL: return inline_operand_value(l, scratch);
    default: return nullptr;  // L_CALL runs code: see tree_chain
    }
}

// The chain runner: the chain's value into out, or false when the general
// evaluator must take the expression (out is then garbage; nothing else
// was written). Two integers under an operator with an integer case are
// answered here; other operands through the fast path's operand types and
// binary_inline.
// The commonest shape, its guards in one go: an integer word under an
// operator with an integer case (learnt on the first run of chain_value),
// its value into out. WORD_INT_NONE: the chain is not of that shape now
// (chain_value takes it whole, nothing was written).
enum WordInt { WORD_INT_NO, WORD_INT_YES, WORD_INT_NONE };

ZEL_EVAL_INLINE inline WordInt word_int_value(Form* f, const prepared::Chain& ch, Cell* out) {
    if (!ch.word_int || !f->ops[ch.ops].int_op) return WORD_INT_NONE;
    const prepared::OpStep& s = f->ops[ch.ops];
    const Cell* value = cached_slot(&ch.first.cell, ch.first.cache);
    if (!value || cell::type(value) != T_INTEGER) return WORD_INT_NONE;
    if (!same_op(s)) return WORD_INT_NO;
    return int_inline(s, out, value, &s.right.cell) ? WORD_INT_YES : WORD_INT_NO;
}

ZEL_EVAL_INLINE inline bool chain_value(Form* f, const prepared::Chain& ch, Cell* out) {
    if (WordInt w = word_int_value(f, ch, out); w != WORD_INT_NONE) return w == WORD_INT_YES;
    Cell scratch;
    const Cell* value = leaf_value(ch.first, &scratch);
    if (!value) return false;
    *out = *value;
    for (prepared::OpStep *s = f->ops.data() + ch.ops, *end = s + ch.op_count; s < end; s++) {
        const Cell* op = same_op(*s);
        if (!op) return false;
        FastOp fast = fast_of(*s, op);
        const Cell* right = fast.takes & takes_of(out) ? leaf_value(s->right, &scratch) : nullptr;
        if (!right) return false;
        if (s->int_op && cell::type(out) == T_INTEGER && cell::type(right) == T_INTEGER) {
            if (!int_inline(*s, out, out, right)) return false;
            continue;
        }
        if (!takes_both(fast.takes, out, right) || !binary_inline(fast.fast, out, right)) return false;
    }
    return true;
}

[[gnu::noinline]] bool chain_into(Form* f, const prepared::Chain& ch, Cell* out);

// The chain's value pushed, or false with nothing pushed. The commonest
// shape inline, the rest through chain_into.
static inline bool prepared_chain(Form* f, const prepared::Chain& ch) {
    Cell* top = stack::reg.top;
    if (top + 2 >= stack::reg.limit) return false;
    WordInt w = word_int_value(f, ch, top);
    if (w == WORD_INT_NONE ? !chain_into(f, ch, top) : w == WORD_INT_NO) return false;
    stack::reg.top = top + 1;
    return true;
}

// A chain that is the whole expression, its value into out: no operator
// follows it now.
ZEL_EVAL_INLINE inline bool no_op_next(const prepared::Expr& e, SeriesBuffer* b) {
    if (!e.word_next) return true;
    const Cell* next = cached_slot(series::cells(b) + e.next, e.next_cache);
    return !next || cell::type(next) != T_OP;
}

ZEL_EVAL_INLINE inline bool whole_chain_value(Form* f, const prepared::Expr& e, SeriesBuffer* b, Cell* out) {
    return chain_value(f, f->chains[e.chain], out) && no_op_next(e, b);
}

// ---- chains that call -----------------------------------------------------------------------
// A chain that runs code (a call with its arguments' chains) is run from
// the form as the general evaluator runs it from the cells: the same
// frames, opened and closed in the same order, the same checks of each
// argument, the same lookups. A call's callable is compared
// with the one decoded where word_call would look it up. After anything that
// ran code the form must still hold (no collection or remaking forgot it, its
// block unchanged, no trace started); where it does not, the expression goes
// on from the cells at the position reached, as the general evaluator would
// have gone on: the remaining arguments through plain_arguments, the
// remaining operators through infix. A guard that misses before anything of
// its part ran leaves that part (an argument, an operator) to the cells too.

// Whether the form of the block at node n still serves after code ran: no
// collection or remaking forgot it (the generation taken before), its block
// unchanged, no trace started. While the epoch is the one taken with the
// generation (when the form held), none of the first two can have happened:
// each counts the epoch.
static inline bool still_holds(const Form* f, Node n, uint32_t generation, uint64_t epoch) {
    if (node::epoch == epoch) [[likely]] {
#ifdef ZEL_CHECK_PREPARED
        if (!(prepared::generation == generation && prepared::holds(f, node::buffer_in_line(n)))) {
            std::fprintf(stderr, "zel: a form changed without counting the epoch\n");
            std::abort();
        }
#endif
        return !general_only();
    }
    return prepared::generation == generation && prepared::holds(f, node::buffer_in_line(n)) && !general_only();
}

// The form after a general step of the k-th expression that ended at next:
// null when it no longer serves the rest of the block (see still_holds, or
// the expression ended elsewhere than before).
static inline Form* form_after_step(Form* f, uint32_t k, uint32_t next, Node n, uint32_t generation,
                                    uint64_t epoch) {
    if (!still_holds(f, n, generation, epoch)) return nullptr;
    prepared::Expr& e = f->exprs[k];
    if (!e.next) e.next = next;
    return e.next == next ? f : nullptr;
}

// The form a chain runs from, while it holds.
struct Tree {
    const Cell* code;  // held by the caller, its index at the expression
    Form* f;           // its node read only while the generation is the same
    uint32_t generation;
    bool broken;
    uint64_t epoch = node::epoch;  // taken with the generation
    // After code ran: false (for good) when the form no longer holds.
    bool holds() {
        if (!broken) broken = !(prepared::generation == generation && still_holds(f, f->node, generation, epoch));
        return !broken;
    }
};

// A chain that runs code (it starts with a call: Chain::runs) from the
// form: the position after it (and after any operator found after it now,
// applied as the general evaluator applies it), its value pushed; 0 with
// nothing done when the call's word holds another callable or a trace runs.
uint32_t tree_chain(Tree& t, uint32_t index);

// A pure form's expression (a chain or its assignment) from the form, its
// value pushed at slot (the value top, with room for one more); false with
// nothing done when the general evaluator must run it. An assigned value
// goes to the word's slot and the value stack from where it was computed.
ZEL_EVAL_INLINE inline bool pure_expression(Form* f, const prepared::Expr& e, SeriesBuffer* b, Cell* slot) {
    if (e.kind == prepared::E_CHAIN) {
        if (!whole_chain_value(f, e, b, slot)) return false;
        stack::reg.top = slot + 1;
        return true;
    }
    Cell value;
    if (!whole_chain_value(f, e, b, &value)) return false;
    Cell* target = cell::type(&value) == T_UNSET ? nullptr : cached_slot<true>(&e.word, e.cache);
    if (!target) return false;
    context::note_store(target);
    *target = value;
    *slot = value;
    stack::reg.top = slot + 1;
    return true;
}

// pure_expression at the value top.
ZEL_EVAL_INLINE inline bool pure_at_top(Form* f, const prepared::Expr& e, SeriesBuffer* b) {
    Cell* slot = stack::reg.top;
    return slot + 2 < stack::reg.limit && pure_expression(f, e, b, slot);
}

// Out of line, for reduce (the general runner of forms takes it inline).
[[gnu::noinline]] bool pure_expression_at(Form* f, const prepared::Expr& e, SeriesBuffer* b);

// The assignment of a chain that runs code, from the form (see
// tree_chain): its frame is opened as set_word_expression and
// set_path_expression open it, and a chain that misses there is evaluated
// from the cells in it. (A chain alone goes to tree_chain directly.) In
// line: out of line, its entry and exit cost an assigned call (x: f x)
// some 15 instructions.
ZEL_EVAL_INLINE inline uint32_t chain_expression(const Cell* code, Form* f, const prepared::Expr& e) {
    Tree t{code, f, prepared::generation, false};
    uint32_t chain = e.chain, start = e.pos + 1;
    Cell target = e.word;
    auto value = [&] {
        uint32_t next = tree_chain(t, chain);
        return next ? next : first_expression(code, start, code_buffer(code));
    };
    return set_word_framed(code, &target, value);
}

// The answer of an action's fast path that nothing could see it gave
// without its frame (it cannot raise, allocate or run code), into out; false
// with nothing done when the frame is needed. put takes a key where the map
// tells it is (its store of a new key allocates), append a value into room
// the series has.
ZEL_EVAL_INLINE inline bool answer_without_frame(Fast f, Cell* args, uint32_t count, Cell* out) {
    switch (f.kind) {
    case FAST_PUT:
        if (count != 3 || !map::put_remembered(args, args + 1, args + 2)) return false;
        *out = args[2];
        return true;
    case FAST_APPEND: return count == 2 && actions::append_in_room(args, args + 1, out);
    case FAST_PICK:
    case FAST_SELECT:
    case FAST_FIND:
    case FAST_ARITH:
    case FAST_NUMBER:
    case FAST_QUERY: return count == inline_arity(f) && fast_answer(f, args, args + count - 1, out);
    default: return false;
    }
}

// Whether the stack has room for count cells from first (at or past the
// top) and two more: a fast path that fills cells above the top before it
// pushes anything (the compiled programs' native calls, their arguments
// where the frame will hold them) asks here.
ZEL_EVAL_INLINE inline bool room_above(const Cell* first, uint32_t count) {
    return first + count + 2 < stack::reg.limit;
}

// The expression run from its form: the position after it, or 0 with
// nothing done when the general evaluator must run it. *ran_code tells
// whether it may have run code (a call).
ZEL_EVAL_INLINE inline uint32_t prepared_expression(const Cell* code, Form* f, const prepared::Expr& e, SeriesBuffer* b,
                                                             bool* ran_code) {
    using namespace prepared;
    *ran_code = false;
    switch (e.kind) {
    case E_CHAIN:
        if (e.runs) {  // a statement that calls: its chain, without chain_expression's layer
            Tree t{code, f, prepared::generation, false};
            uint32_t next = tree_chain(t, e.chain);
            *ran_code = next != 0;
            return next;
        }
        return pure_at_top(f, e, b) ? e.next : 0;
    case E_SET:
        if (e.runs) {
            *ran_code = true;
            return chain_expression(code, f, e);
        }
        return pure_at_top(f, e, b) ? e.next : 0;
    default: return 0;
    }
}

// Runs the block from the k-th expression of its form (at pos), each into
// the slot as run() does. False on a pending exit.
ZEL_EVAL_INLINE inline bool run_prepared(Cell* code, Form* f, uint32_t k, uint32_t pos, Cell* slot) {
    const uint32_t generation = prepared::generation;
    const uint64_t epoch = node::epoch;
    const Node n = f->node;
    try {
        for (;;) {
            stack::reg.top = slot;
            cell::set_series_index(code, pos);
            bool ran_code = true;
            uint32_t next;
            if (!attention::quiet() && (collector::safe_point() || is_halt_requested())) break;
            next = prepared_expression(code, f, f->exprs[k], node::buffer(n), &ran_code);
            SeriesBuffer* b = node::buffer(n);
            if (!next) {
                // Taken by the general evaluator from now on.
                prepared::to_general(f, k);
                next = expression(code, pos, false, b);
                ran_code = true;
            }
            if (exits::pending()) return false;
            if (ran_code && !form_after_step(f, k, next, n, generation, epoch)) {
                pos = next;
                break;
            }
            pos = next;
            if (pos >= cell_count(node::buffer(n))) return true;
            if (++k == f->exprs.size() && !prepared::extend(f, pos)) break;
        }
    } catch (const Throw& t) {
        exits::keep_pending(t);
        return false;
    }
    SeriesBuffer* b = code_buffer(code);
    return pos >= cell_count(b) || run(code, pos, b, slot);
}

// The rest of a block from the k-th expression of its form (at pos), in
// the block's scope as eval_block runs it.
ZEL_EVAL_INLINE inline void rest_in_scope(const Cell* block, Form* f, uint32_t k, uint32_t pos, Cell* slot,
                                                 bool keep_last) {
    Nesting nesting(block, code_buffer(block));
    Cell code = *block;
    CodeScope scope(&code);
    uint32_t start = uint32_t(cell::series_index(&code));
    if (!run_prepared(&code, f, k, pos, slot)) return;
    if (is_tracing()) emit_at(slot, EV_EXIT, &code, start, slot);
    if (keep_last) stack::set_result(slot);
}

[[gnu::noinline]] void eval_prepared_rest(const Cell* block, Form* f, uint32_t k, uint32_t pos, Cell* slot,
                                          bool keep_last);

// A block run from its compiled program where one holds (compiled::run_block),
// else from its form where that holds: false when it has neither or the
// block is not run from the form's start.
[[gnu::noinline]] bool eval_prepared(const Cell* block, SeriesBuffer* b, bool keep_last);

// A block run a second time is prepared; its form is used from the next
// run.
[[gnu::noinline]] void note_run(const Cell* block, SeriesBuffer* b);

void eval_for_error(const Cell* block);

// The memos name nodes that a collection may free or move.
void forget_memos();

void mark_roots();

// The lexer's event callbacks: the answer is whether the result is truthy.
bool lexer_call(const Cell* callback, const Cell* args);

}  // namespace detail
// ---- public entries -------------------------------------------------------------------------

int32_t checked_refinement(const Cell* path, uint32_t from, uint32_t at, Node list, const Cell* name, bool* used);

Node prepare_spec(const Cell* callable);

// A block in its own frame: a named one, or one that starts while a trace
// runs. Kept apart from eval(), whose frameless path is the commonest.
[[gnu::noinline]] void eval_in_frame(const Cell* name, const Cell* block, bool keep_last);

// An unnamed block frame is no exit's target and no listing shows it, and
// each expression of the block pushes its value where the frame's result
// slot would be: so such a block runs without it. A named frame, or a trace
// running when the block starts, takes the frame.
void eval(const Cell* name, const Cell* block, bool keep_last);


namespace detail {

// A block run in a frame of its own name (a parse rule's paren), untraced:
// its statements from the block's program while they run no code, without
// the frame (compiled::named_statements: nothing could see it); from the
// first that the program cannot take on, the rest runs in the frame.
[[gnu::noinline]] void named_block(const Cell* name, const Cell* block, SeriesBuffer* b, bool keep_last);

template <bool Unnamed>
ZEL_EVAL_INLINE inline void eval_block(const Cell* name, const Cell* block, bool keep_last) {
    SeriesBuffer* b = code_buffer(block);
    if ((b->flags & SER_PREPARED) && (Unnamed || cell::word_symbol(name) == stack::reg.body_symbol ||
                                      cell::word_symbol(name) == stack::reg.anon_symbol)) {
        if (eval_prepared(block, b, keep_last)) return;
    }
    uint32_t pos = uint32_t(cell::series_index(block)), tail = cell_count(b);
    // Parens and blocks nest without call frames.
    Nesting nesting(block, b);
    if (pos >= tail || is_tracing()) {
        eval_in_frame(name, block, keep_last);
        return;
    }
    if (!Unnamed && cell::word_symbol(name) != stack::reg.body_symbol && cell::word_symbol(name) != stack::reg.anon_symbol) {
        named_block(name, block, b, keep_last);
        return;
    }
    if (!(b->flags & SER_PLAIN)) note_run(block, b);
    Cell code = *block;
    CodeScope scope(&code);
    Cell* slot = stack::reg.top;
    if (!run(&code, pos, b, slot)) return;
    if (is_tracing()) emit_at(slot, EV_EXIT, &code, pos, slot);
    if (keep_last) stack::set_result(slot);
}

}  // namespace detail
void eval_raising(const Cell* name, const Cell* block);

void invoke(const Cell* callable, const Cell* name, const Cell* args, uint32_t count);

void invoke_raising(const Cell* callable, const Cell* name, const Cell* args, uint32_t count);
}  // namespace interp
}  // namespace zel
