// Compiled function bodies (work in progress, measured, not yet the design
// of record).
//
// A function body that ran once is compiled on its second run into one
// instruction list: a tree of instructions kept in a vector, each naming its
// operands by index. The subset compiled so far:
//   - an integer literal;
//   - a word of the function's own context read at its frame slot (the
//     value-stack cell the context's values would point at);
//   - a paren holding one expression, compiled in line;
//   - an infix operator whose integer case the fast paths know (+ - * and the
//     comparisons), run on two integers with overflow sending the run back;
//   - `either` and `if` whose branches are literal blocks, the blocks in line;
//   - a call of a function whose body compiles too (recursion included), its
//     arguments evaluated into the cells above the top, which become the
//     callee's frame slots.
// Anything else leaves the body to the prepared forms, unchanged.
//
// What a program assumes, and its one guard. A program was compiled from
// the cells of its blocks and from the values its words held then: the
// callables (`either`, the called functions) and op! values (`<`, `+`).
// Each compiled block is marked as run (SER_RAN), so that every writer of its
// cells or extent counts node::epoch (series::unprepare); a store over a
// callable or op! counts it too (context::note_store). So the program holds
// while node::epoch is the one recorded when it was made: one compare at the
// outermost compiled entry. Nothing inside a run can count the epoch: the
// subset allocates nothing (no node grows, no collection can run), stores
// nothing and runs no user code outside programs of the same run, which
// are all checked at that one entry. An epoch that moved (any buffer's
// growth counts it too) makes the entry compile again from the cells,
// reusing the program's storage.
//
// Why there is no mid-body fallback yet. The subset has no effect: no word
// is set, nothing is printed, no series is changed. A run that finds a guard
// broken (a local that is not an integer where an operator needs one, an
// overflow, a call deeper than the call stack allows, a value stack without
// room, a halt or collection due) abandons the whole compiled run, back to
// the outermost compiled entry, and the general evaluator runs that body
// from its start; it finds the same values, raises the same error with the
// same `where` and `near`, and calls the inner functions through their own
// compiled entries again. The price is work done twice, at most once per
// level of a failing path. A subset with effects needs the resume the
// prepared forms have: the frame made real at the failing expression (the
// context's values set to the frame slots, the frames of the compiled
// callers pushed) and the general evaluator continuing from the position
// of that expression.
//
// Frames only where something can look. Inside a run nothing can look at
// the context's values or the call stack (no error is raised, no trace runs,
// no user code runs), so a compiled call writes neither: no stack::Frame, no
// context save and restore, no nesting count or code scope. The checks kept
// per call are the ones whose failure the general path would report: the
// call depth against the call stack's limit, the value stack's room, and
// the attention word (halt, collection, trace).
#pragma once

#include <cstdint>

#include "kernel/cell.h"
#include "core/stack.h"
#include "kernel/memory.h"

namespace zel {
namespace interp {
namespace compiled {

// Runs the body of fn, whose frame is on top with its arguments in, as a
// compiled program when it has one (made on the second run); true when it
// did, the result then in the frame's base cell. False leaves the frame
// untouched for the general path.
bool run_body(const Cell* fn, uint32_t args);

// The functions whose bodies did not compile, by the slot of their program,
// at the epoch they were tried: a body refused is passed over in line, the
// call to run_body and its lookup cost a body that does not compile 40
// instructions a call.
constexpr uint32_t SLOTS = 64;
struct Refused {
    Node extra;
    uint64_t epoch;
};
inline Refused refused[SLOTS];
constexpr uint32_t slot_of(Node extra) { return (extra * 2654435761u) >> 26; }

[[gnu::always_inline]] inline bool try_body(const Cell* fn, uint32_t args) {
    const Refused& r = refused[slot_of(cell::callable_extra(fn))];
    if (r.extra == cell::callable_extra(fn) && r.epoch == node::epoch) return false;
    return run_body(fn, args);
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
