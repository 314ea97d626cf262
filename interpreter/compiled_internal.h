// The compiler's and runner's parts that the programs of loop blocks
// (compiled_blocks.cpp) share with those of function bodies (compiled.cpp).
#pragma once

#include <cstring>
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

// A block (or a path) the program reads the cells of: marked SER_COMPILED,
// its extent recorded (Program::blocks), so that a change of it counts the
// epoch.
SeriesBuffer* mark_read(Program& p, const Cell* block);
// Blocks marked by a compile that found them unmarked (Program::marks).
extern uint64_t marks;

// Field paths (compiled_paths.cpp). A path of an object's word (of the
// global context or an object, not the function's own) and a field word,
// read (o/x) or stored into (o/x:): its record in Program::paths, the
// path marked and its literal kept; -1 for any other path.
int32_t path_record(Program& p, const Cell* path, Node own, bool setting);
// The records' head slots and objects found anew (Program::slots's time).
void find_paths(Program& p);
// The field's slot for the object its head word holds now, the record
// filled, as field_ref finds it; null when field_ref finds none.
Cell* find_field(const Program& p, const Program::Path& f);
#ifdef ZEL_CHECK_PREPARED
// Sanitizer builds: aborts when a record's slot is not the one field_ref
// finds.
void check_field(const Program& p, const Program::Path& f);
#endif
// The field's slot: the record's while the head word holds the object it
// held, else found again.
[[gnu::always_inline]] inline Cell* field_slot(const Program& p, const Program::Path& f) {
    uint64_t x[2], y[2];
    std::memcpy(x, f.head, sizeof x);
    std::memcpy(y, &f.object, sizeof y);
    if (((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0) [[likely]] {
#ifdef ZEL_CHECK_PREPARED
        check_field(p, f);
#endif
        return f.slot;
    }
    return find_field(p, f);
}
// A field's value read (I_FIELD, record a) when a word would simply push it.
Cell read_field(const Program& p, uint32_t path);
// A store into a field (I_SET_FIELD): b's value, computed first, set as
// set_field sets it.
Cell store_field(const Program& p, const Ins& in, Cell* frame);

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

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
