// Compiled function bodies (work in progress: measured, not yet the
// evaluator's design of record).
//
// A function body that ran once is compiled on its second run into one
// instruction list: a tree of instructions kept in a vector, each naming its
// operands by index. The subset compiled so far:
//   - an integer literal;
//   - a word of the function's own context read at its frame slot (the
//     value-stack cell the context's values would point at);
//   - a paren holding one expression, compiled in line;
//   - an infix operator whose integer case the fast paths know (+ - * and the
//     comparisons), its operands read in place when they are literals or
//     locals, overflow sending the run back;
//   - `either` and `if` whose branches are literal blocks, the blocks in line,
//     a comparison as condition tested without making its logic! value;
//   - a call of a function whose body compiles too (recursion included) and
//     whose arguments are all evaluated (no refinement, no local), each
//     argument checked against the callee's entry, evaluated into the cells
//     above the top, which become the callee's frame slots.
// Anything else leaves the body to the prepared forms, unchanged.
//
// What a program assumes, and its one guard. A program was compiled from
// the cells of its blocks and from the values its words held then: the
// callables (`either`, the called functions) and op! values (`<`, `+`), read
// only from contexts whose stores count the epoch (the global context,
// objects; never another function's values on the stack, which its calls
// swap whole). Each compiled block is marked as run (SER_RAN), so that every
// writer of its cells or extent counts node::epoch (series::unprepare); a
// store over a callable or op! counts it too (context::note_store). So the
// program holds while node::epoch is the one recorded when it was made: one
// compare at the outermost compiled entry (function_body). Nothing inside a
// run can count the epoch: the subset allocates nothing (no node grows, no
// collection can run), stores nothing and runs no user code outside
// programs of the same run, which were all checked by that compare (a
// caller names its callees' programs by slot; a slot given to another
// function counts the epoch). An epoch that moved (a buffer's growth counts
// it too) makes the next entry compile again from the cells, reusing the
// program's storage. A body that does not compile is remembered in
// `refused` at that epoch and passed over in line.
//
// Why there is no mid-body fallback yet. The subset has no effect: no word
// is set, nothing is printed, no series is changed. A run that finds a guard
// broken (a local that is not an integer where an operator needs one, an
// overflow, an argument its callee's entry refuses, a call deeper than the
// stacks allow, a halt or collection due) abandons the whole compiled run,
// back to the outermost compiled entry, and the general evaluator runs that
// body from its start: it finds the same values, raises the same error with
// the same `where`, `near` and stack, and calls the inner functions through
// their own compiled entries again. The price is work done twice, at most
// once per level of a failing path. A subset with effects (set-words,
// natives, loops) cannot restart: it needs the resume the prepared forms
// have, the frame made real at the failing expression (see below) and the
// general evaluator continuing from that expression's position.
//
// Frames only where something can look. Inside a run nothing can look at
// the context's values or the call stack (no error is raised, no trace runs,
// no user code runs), so a compiled call writes neither: no stack::Frame, no
// context save and restore, no nesting count or code scope. The checks kept
// per call are those whose failure the general path would report: the call
// depth against the call stack's and the nesting's limits, the value
// stack's room, the machine stack's floor and the attention word (halt,
// collection, trace). When the subset grows to code that can look (a
// native that raises, a trace switched on inside), each compiled call pushes
// its stack::Frame (cheap: 44 instructions a fib call, below) with the
// values word left unset, and whatever looks materialises first: it walks
// the call frames from the bottom, sets each compiled frame's context
// values to its base (index_of) and each frame's saved_values to the
// values word of the previous frame of the same context, which is exactly
// what the eager calls would have recorded. The error's `near` then comes
// from the expression the failing instruction records (its block and
// position, kept beside each call and operator instruction).
//
// Measured (callgrind, `fib 25` less `fib 20`, per call; the general
// evaluator takes 818): ZEL_COMPILED=1, no check per call (wrong: deep
// recursion overruns the value stack) 243; 2, the checks above (the
// default) 265; 3, a stack::Frame pushed and popped per call 309; 4, the
// context's values also set and put back per call (eager frames) 324. A
// plain tree whose every operand is an instruction took 463 to 520: reading
// leaves in place halved it; returning each value whole in registers
// instead of through memory took 10 more off. What is left is the runner's
// dispatch (a recursive switch over 16-byte instructions): a
// closure-threaded form (each instruction a function pointer and its
// operands, leaves specialised into the operator's function), integer
// results unboxed, and a call's arguments computed straight into the
// callee's slots are the next steps.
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
