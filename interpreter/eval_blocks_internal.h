// The evaluator's private header, second part: the block runner eval_block,
// the entries the evaluator's files share, and what the compiled programs
// take from the evaluator in line (see eval_internal.h for the rules).
#pragma once

#include "interpreter/eval_internal.h"

namespace zel {
namespace interp {

namespace detail {

// The answer of an action's fast path that nothing could see it gave
// without its frame (it cannot raise, allocate or run code), into out; false
// with nothing done when the frame is needed. put takes a key where the map
// tells it is or a key it holds (its store of a new key allocates), append a
// value into room the series has, clear a block or string nothing watches,
// poke a block's cell in its extent.
ZEL_EVAL_INLINE inline bool answer_without_frame(Fast f, Cell* args, uint32_t count, Cell* out) {
    switch (f.kind) {
    case FAST_PUT:
        if (count != 3 || !map::put_held(args, args + 1, args + 2)) return false;
        *out = args[2];
        return true;
    case FAST_APPEND: return count == 2 && actions::append_in_room(args, args + 1, out);
    case FAST_APPEND_ONLY: return count == 2 && actions::append_only_in_room(args, args + 1, out);
    case FAST_TAKE_LAST: return count == 1 && actions::take_last_in_place(args, out);
    case FAST_CLEAR: return count == 1 && actions::clear_in_place(args, out);
    case FAST_POKE: return count == 3 && actions::poke_in_place(args, args + 1, args + 2, out);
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

// A block run without a frame of its own name, from its compiled program
// where one holds (compiled::run_block): false with nothing done when none
// does, or the shortcuts are off.
[[gnu::noinline]] bool eval_compiled(const Cell* block, bool keep_last);

void eval_for_error(const Cell* block);

// The memos name nodes that a collection may free or move: all forgotten
// at start-up and where a collection renumbers nodes; else an entry whose
// callable's extra block was freed is dropped (keep_memos, a weak table of
// the collector), as its node may come back naming another callable.
void forget_memos();
bool keep_memos(bool sweep);

void mark_roots();

// The lexer's event callbacks: the answer is whether the result is truthy;
// args[1] receives the input argument as the callback left it.
bool lexer_call(const Cell* callback, Cell* args);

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
// the frame (compiled::named_run: nothing could see it); from the first
// that the program cannot take on, the rest runs in the frame.
[[gnu::noinline]] void named_block(const Cell* name, const Cell* block, SeriesBuffer* b, bool keep_last);

// A block's first run marks it (SER_RAN, one of the code marks: a writer
// of a block that ran counts the epoch); from its second, its program is
// tried first (it compiles on a later run). A block run Once (an object's
// spec, bound afresh to each object made from it, so that no program of it
// would hold at its next run) is neither marked nor tried: the next bind
// then counts nothing.
template <bool Unnamed, bool Once>
ZEL_EVAL_INLINE inline void eval_block(const Cell* name, const Cell* block, bool keep_last) {
    SeriesBuffer* b = code_buffer(block);
    if (!Once && (b->flags & SER_RAN) &&
        (Unnamed || cell::word_symbol(name) == stack::reg.body_symbol ||
         cell::word_symbol(name) == stack::reg.anon_symbol)) {
        if (eval_compiled(block, keep_last)) return;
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
    if (!Once) b->flags |= SER_RAN;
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
