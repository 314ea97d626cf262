// The compiler's and runner's parts that the programs of loop blocks
// (compiled_blocks.cpp) share with those of function bodies (compiled.cpp).
#pragma once

#include <vector>

#include "core/context.h"
#include "core/exits.h"
#include "interpreter/compiled.h"
#include "interpreter/prepared.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

// A run's values are returned whole, in registers; a cell of type 0 (no
// type has it) says the run falls back, or, with an exit pending, that the
// exit travels.
constexpr Cell FELL_BACK{0, 0, 0, 0};
inline bool fell_back(const Cell& c) { return c.header == 0; }

// The instructions (see compiled.cpp for what each does).
enum Op : uint8_t {
    I_INT,
    I_LOCAL,
    I_ARITH,
    I_COMPARE,
    I_EITHER,
    I_IF,
    I_CALL,
    I_SEQ,
    I_NOT,
    I_ZERO,
    I_SET_LOCAL,
    I_SET,
    I_NATIVE,
    I_BODY,
    I_GLOBAL,
    I_FIELD,
    I_EXIT,
    I_FRAMED_CALL,
    I_RETURN,
    I_RSEQ,
    I_RETURNS,
    I_STMTS,
    I_BRANCH,
    I_ARG_FIELD,
    I_LIT,
    I_ANSWER,
    I_NOT_OP
};

// How an instruction reads an operand: O_EXPR runs the instruction it
// names; O_LOCAL reads the frame slot; O_INT is the integer itself;
// O_GLOBAL reads the word of the global context or an object that is the
// literal it names (word_value); O_LIT is the literal it names.
enum Operand : uint8_t { O_EXPR, O_LOCAL, O_INT, O_GLOBAL, O_LIT };

// An argument of a native's or action's call (I_NATIVE, I_ANSWER), three
// entries of Program::lists: its operand's mode and index, and the
// literal of a word after it that must hold no op! (else NO_GUARD).
struct Arg {
    static constexpr uint32_t NO_GUARD = UINT32_MAX;
    uint32_t mode, x, guard;
};

// The value of the word that is the literal x (of the global context or an
// object) where a word simply pushes it, else null.
[[gnu::always_inline]] inline const Cell* word_value(const Program& p, uint32_t x) {
    const Cell* v = p.slots[x] ? p.slots[x] : context::bound_slot(&p.literals[x]);
    return v && prepared::WORD_CLASSES.of[cell::type(v)] == prepared::WORD_PUSH ? v : nullptr;
}

// A session checks, compiles and stamps programs: begun, given the programs
// it starts from (visit_block for a loop's block), and ended, which settles
// every program their calls reach.
void begin_session();
void visit_block(Program* p);
void end_session();

Cell exec(const Program& p, uint32_t i, Cell* frame);
// The value of a word that is not one of the function's own (own), in a
// context whose stores count the epoch; null for any other.
const Cell* lookup(const Cell* w, Node own);
// A statement of a loop's block (no frame): exec's value, the shapes of
// hot loops taken in line.
Cell statement(const Program& p, uint32_t i);
// An integer operation (I_ARITH) whose operands may be operations of any
// depth or actions' answers, computed without exec's dispatch as exec
// computes it: false when it falls back (c holds it, the left operand's
// header kept).
bool int_tree(const Program& p, const Ins& in, Cell* c);
// A set-word's store (I_SET).
Cell set_word(const Program& p, const Ins& in, Cell* frame);
// The calls a run may enter from the stacks' room now.
uint32_t depth_room(const Program& p);

// The state of the run under way: the calls entered and how many may be;
// the top when it started; for a run with effects its block's code cell
// (the current code, whose index is the statement's), whether a store gave
// a word a value that a word does not simply push (the rest is then the
// general path's), and whether its frame and scope are made as the general
// path makes them (a store may then take the framed path).
extern uint32_t depth, depth_max;
extern Cell* run_top;
extern Cell* run_code;
extern bool run_broken;
extern bool run_framed;

// The run's state, kept while code it calls runs another and put back
// after.
struct RunState {
    uint32_t d = depth, dm = depth_max;
    Cell *top = run_top, *code = run_code;
    bool broken = run_broken, framed = run_framed;
    stack::Frame* limit = deep_limit;
    ~RunState() {
        depth = d, depth_max = dm, run_top = top, run_code = code, run_broken = broken, run_framed = framed;
        deep_limit = limit;
    }
};

// An error raised by the general code a run calls becomes the pending exit
// there, as the block run that the general path is in makes it.
template <class F>
inline bool caught(F f) {
    try {
        f();
    } catch (const Throw& t) {
        exits::keep_pending(t);
    }
    return !exits::pending();
}

// A run of a program that may run code (Program::active).
struct Active {
    const Program& p;
    explicit Active(const Program& p) : p(p) { p.active++; }
    ~Active() { p.active--; }
};

// Calls of natives and actions (compiled_natives.cpp). native: a call that
// starts a statement or is a set-word's value (I_NATIVE), made as the
// general path makes it; answer: an action's call answered without its
// frame (I_ANSWER), anywhere an operand stands; guarded: an expression
// followed by a word that holds no op! now (I_NOT_OP).
Cell native(const Program& p, const Ins& in, Cell* frame);
Cell answer(const Program& p, const Ins& in, Cell* frame);
Cell guarded(const Program& p, const Ins& in, Cell* frame);
// The record of a native's or action's argument, the instruction x, added
// to lists (an Arg): a leaf read in place, anything else run; the check
// of a word after it (I_NOT_OP) taken into the record.
void add_arg(Program& p, uint32_t x);
// Whether the action's call with args evaluated arguments may be answered
// without its frame: its fast path's kind and op into *kind and *op (a
// put, FAST_PUT, changes its map: only a statement's I_NATIVE takes it).
bool answers_in_place(const Cell* action, int32_t args, uint8_t* kind, uint8_t* op);

// Runs with effects under way: a collection's forget keeps their programs
// (and every other) until the outermost ends.
extern uint32_t running;
extern std::vector<Program*> retired;
struct EffectsRun {
    EffectsRun() { running++; }
    ~EffectsRun();
};

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
