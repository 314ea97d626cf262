// The compiler's and runner's parts that the programs of loop blocks
// (compiled_blocks.cpp) share with those of function bodies (compiled.cpp).
#pragma once

#include <vector>

#include "interpreter/compiled.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

// A run's values are returned whole, in registers; a cell of type 0 (no
// type has it) says the run falls back, or, with an exit pending, that the
// exit travels.
constexpr Cell FELL_BACK{0, 0, 0, 0};
inline bool fell_back(const Cell& c) { return c.header == 0; }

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
// The calls a run may enter from the stacks' room now.
uint32_t depth_room(const Program& p);

// Turns of a loop block's program that run no code (compiled_blocks.cpp):
// whether its turns may run in one loop (no statement runs code or raises;
// its calls, of bodies without effects, counted against a depth reckoned
// once for the loop, as the stacks and the nesting are the same at each
// turn's start); the run's state set for such turns of p (and q), the loop
// frame on top, answering its first free cell, where each turn's values go;
// one turn's statements, as quiet_statements runs them: true when they all
// ran (the last value in *v), false when the general evaluator finished the
// turn or an exit is pending.
bool quiet_turns(const Program& p);
inline Cell* start_quiet(const Program& p, const Program* q = nullptr);
bool quiet_turn(Program& p, const Cell* block, Cell* slot, uint64_t stamp, Cell* v);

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

// Runs with effects under way: a collection's forget keeps their programs
// (and every other) until the outermost ends.
extern uint32_t running;
extern std::vector<Program*> retired;
struct EffectsRun {
    EffectsRun() { running++; }
    ~EffectsRun();
};

void quiet_depth(const Program& p, const Program* q);
inline Cell* start_quiet(const Program& p, const Program* q) {
    deep_limit = reinterpret_cast<stack::Frame*>(UINTPTR_MAX);
    run_framed = false;
    if (!p.callees.empty() || (q && !q->callees.empty())) [[unlikely]]
        quiet_depth(p, q);
    return stack::reg.base + 1;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
