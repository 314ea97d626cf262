// Compiled function bodies: the contract (see compiled.cpp for the compiler
// and the runner).
//
// What is compiled. A function body that ran once is compiled on its second
// run into a program: a tree of instructions kept in a vector, each naming
// its operands by index. The subset: integer literals; the function's own
// arguments at their frame slot; words of the global context or an object
// holding a plain value, and an object's field (o/x) as field_ref finds it
// (both read at each run); parens of one expression, in
// line; the integer case of + - * and the comparisons, leaves read in place;
// `either`, `if`, `unless` on literal blocks; `not`; `zero?` of an integer;
// calls of functions whose arguments are all evaluated and whose bodies have
// no effect. Effects, in the statements of the body's own block only: a
// set-word (`x: expr`, chained or not) storing into one of its arguments or
// into any other word as the general path stores, and a call of a native or
// action whose arguments are all evaluated (no refinement), made as a
// statement or as a set-word's value, its arguments without effects. A
// program hangs on its function (the table below, by the node of the
// function's extra block), and a call in it names its callee's program.
// Anything else refuses the body, which then runs through the general
// evaluator and its prepared forms.
//
// What a program assumes. It was made from the cells of its blocks and from
// the values of the words it names: callables (`either`, the functions and
// natives it calls) and op! values (`<`, `+`), read only from contexts whose
// stores count the epoch (the global context, objects; never a function's
// values on the stack). A plain value it reads from such a word is read
// where the word's slot is at each run, and checked to be one a word simply
// pushes; a field path's cells are read as they are at each run, its
// object's word never one of a function's. Its own arguments are read as
// they are: each is checked, on entry and at each compiled call, to be a
// value that a word simply pushes (a function, an op! or unset in an
// argument sends the run back), and a store of any other value into one
// ends the compiled run of that body (below).
//
// Its one guard. node::epoch counts every writer that can break what a
// program assumes: a writer of a block's cells or extent (series::unprepare,
// as each block a program reads is marked SER_COMPILED, one of the code
// marks), a store over a callable or op! (context::note_store, which the
// program's own stores call too), a buffer's move, the forms forgotten (a
// collection). A program is stamped with the epoch at which it was last
// found to hold, and the outermost compiled entry (function_body) compares
// that stamp alone: every program reachable through its calls holds at the
// same stamp. When the epoch moved, the entry checks again what the program
// recorded (each block still marked, at its extent; each word holding the
// same value; its context's size; each callee's program, the same way) and
// takes the new stamp, compiling only what no longer holds. A mark set again
// by another compile (a block changed and compiled anew) cannot be told from
// one never cleared, so any new mark makes every program compile again at
// its next check (compiled::marks). A body refused is stamped too and stays
// refused until what it read changes. Programs name nodes, which a
// collection may free or renumber: a collection forgets them all, like
// every other form, and a body compiles again on its second run after it; a
// collection while a body with effects runs (from a native it calls) keeps
// the programs until the outermost such run ends, and that run leaves its
// program at its next statement (the epoch moved).
//
// The value stack. A compiled call evaluates its arguments into the cells
// above the top, raising the top past each as it is made; they are the
// callee's frame slots, and the top goes back below them when it returns.
// Nothing in a run without effects writes below the entry's top, and
// nothing but the run writes above it (no code runs, nothing allocates or
// collects). A statement with an effect that code could see (a native's
// call, a store the general path makes in the set-word's frame) pushes its
// frames and cells exactly as the general path pushes them, over the top,
// after the statement's values without effects are computed; its native
// runs as native_call runs it, and may run any code, allocate and collect.
//
// How a fallback resumes. A body without effects: a run that finds a guard
// broken (an argument or operand of another type, an overflow, an argument
// its callee's type check refuses, a stack that the general path might
// fill, a halt or a collection due) abandons the whole run, back to the
// outermost compiled entry, and the general evaluator runs that body from
// its start: it finds the same values and raises the same error with the
// same `where`, `near` and stack. Entries above that body's frame take the
// general path too while it stands, so a failing recursion runs once
// compiled, not once a level. A compiled call writes no frame, no context
// values, no nesting count or code scope, as nothing inside a run can look
// at them; a run counts its calls against a depth fixed at its start: the
// levels for which the stacks and the nesting have room on the general
// path, at the most that one call of any reachable body costs it there
// (Program::unit), below the most at any block.
// A body with effects cannot start again once one took place, so it
// resumes at the statement: an effect ends its statement (the compiler
// refuses an operator after one, and effects stand only at a statement's
// start or as a set-word's value), so every guard of a statement is tested
// before its effect, and a statement whose guard fails runs, with the rest
// of the body, through the general evaluator from that statement's
// position. Such a body runs only as the outermost compiled entry (a
// compiled call of it refuses its caller), so the frame it resumes in is
// its own function's frame, which function_body pushed with its arguments
// at their slots: what the general path adds to it (the context's values
// at the frame, the frame taking returns, the body's block as the current
// code at the statement's position, its nesting level) is made at the
// run's start when a statement may run code or raise (a native's call, a
// store through the set-word's frame), else only when a statement falls
// back. Before each statement after the first, a moved epoch, an argument
// given a value a word does not simply push, or a safe point due (a halt,
// a collection, a trace) hands that statement and the rest to the general
// evaluator likewise: what the program assumed may no longer hold. An
// error raised by a native, and a return, exit, break or throw it leaves
// pending, travel from its frame as on the general path: the run ends with
// the exit pending and function_body's general tail takes a return or an
// exit and unwinds the rest. The second run of a body with effects is the
// general path's, which prepares its block: a body the forms answer
// without a frame (answered_call) stays theirs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stack.h"
#include "interpreter/form_table.h"
#include "kernel/cell.h"
#include "kernel/memory.h"

namespace zel {
namespace interp {
namespace compiled {

// One instruction; its operands are other instructions named by index, or a
// run of such indexes in Program::lists (a call's arguments, a block's
// expressions). See compiled.cpp.
struct Ins {
    uint8_t op, int_op, count, rmode;
    uint32_t a, b, c;
};

struct Program {
    uint64_t epoch = 0;  // node::epoch at which it was last found to hold; 0 none
    bool ok = false;     // it runs (else refused), its callees' programs included
    bool own_ok = false; // its own body compiled
    bool made = false;   // compiled once at least: the records below say what it read
    bool effects = false;  // its body sets words or calls natives
    bool observes = false;  // an effect of it may run code or raise: its frame is made first
    bool returns = false;   // its body holds a return or an exit
    // Settled by a session from its own and its callees': it runs in its
    // function's frame (effects of its own, or a call of a framed body),
    // and makes that frame at its start (observes, or a framed call).
    bool framed = false;
    bool opens = false;
    // Runs of it with its frame made, under way: a session does not
    // compile or patch it while one stands.
    mutable uint32_t active = 0;
    uint8_t runs = 0;
    uint32_t args = 0;
    uint32_t root = 0;
    uint32_t body = 0;  // its statements (I_BODY), for a framed run
    uint32_t session = 0;
    uint64_t marks = 0;  // compiled::marks when made
    uint32_t ctx_count = 0;
    // Upper bounds of what the general path holds in a body: value-stack
    // cells, call frames and nesting levels pending at each call (its
    // callee's frame and arguments included), and the most at any block or
    // paren it enters.
    struct Cost {
        uint32_t values, frames, levels;
    };
    std::vector<Cost> sites;  // by call, as its entries (4 a call)
    Cost peak{};
    // The most of each over the programs its calls reach, itself included:
    // a call site's cost (one level of a recursion) and a peak.
    Cost unit{}, reach{};
    Cell fn{};
    std::vector<Ins> code;
    std::vector<uint32_t> lists;
    std::vector<Cell> literals;
    std::vector<Cell> entries;  // each call's argument types, 4 a call, less what a word would not push
    std::vector<Program*> callees;
    // Each call, beside its callee: its instruction; the set-word's store
    // that takes its value (or NO_SET); whether it may be a framed call
    // (it starts a statement of the body's own block or is such a
    // set-word's value, its arguments without effects, nothing after it);
    // the word that names it.
    static constexpr uint32_t NO_SET = UINT32_MAX;
    struct Site {
        uint32_t ins, set;
        bool may_frame, set_local;  // set_local: the store is at an argument's slot (I_SET_LOCAL)
        Cell word;
    };
    std::vector<Site> calls;
    // A branch block whose statements have effects or calls that may be
    // framed: its calls (from first to end in calls), whether it has
    // effects of its own, whether it is framed (its own, or a framed call).
    struct Stmts {
        uint32_t ins, first, end;
        bool effects, framed;
    };
    std::vector<Stmts> stmts;
    // An if, either or unless starting a statement whose block is such
    // (I_BRANCH): its word and native, its blocks' cells, its instruction
    // and the one without frames (I_IF, I_EITHER), and each block's
    // statements (a Stmts index, or NO_SET).
    struct Branch {
        Cell word, native, then_block, else_block;
        uint32_t ins, plain, then_stmts, else_stmts;
    };
    std::vector<Branch> branches;
    struct Name {
        Cell word, value;  // value of type 0: none found
    };
    std::vector<Name> names;
    struct Block {
        Node node;
        uint32_t head, tail;
    };
    std::vector<Block> blocks;
};

// The programs, by the node of their function's extra block.
inline FormTable<Program> programs;

// Frames above this one take the general path (see "How a fallback
// resumes").
inline stack::Frame* deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);

// What an entry did: nothing (the frame untouched for the general path);
// ran a body without effects (its value in the frame's base cell, the
// frame as it was); ran a body with effects in the frame made as the
// general path makes it (its value in the base cell, or an exit pending).
enum Ran : uint32_t { NOT_RUN, RAN, RAN_IN_FRAME };

// The entry's slow path: counts a first run, checks or compiles the program
// when the epoch moved, then runs it as run_body does.
uint32_t enter(const Cell* fn, uint32_t args);
// Runs the program for the frame on top, its arguments in.
uint32_t run_body(const Program& p, uint32_t args);
// Forgets every program (a collection may free and renumber the nodes they
// name).
void forget();

[[gnu::always_inline]] inline uint32_t try_body(const Cell* fn, uint32_t args) {
    const Program* p = programs.find(cell::callable_extra(fn));
    if (p && p->epoch == node::epoch && stack::reg.call_top <= deep_limit) [[likely]]
        return p->ok ? run_body(*p, args) : NOT_RUN;
    return enter(fn, args);
}

}  // namespace compiled
}  // namespace interp
}  // namespace zel
