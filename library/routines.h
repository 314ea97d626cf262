// The routines bound to words: small C++ routines in the routine table that
// give scripts the runtime's own services (leaving the process, quiet
// assignment, bit shifts, directories, tuple builders, the stacks, the
// clipboard, standard output), and the routines of event!; the type
// predicates are in library/type_predicates.*.
//
// Every routine is made once: keep registers it in the routine table, makes
// its routine! and keeps it in the root block, and bind_all binds a table of
// Defs to their global words. library::bind_routines, the first step of the
// library's loading, binds this table, then the system object's, the codecs'
// and last the view platform's. A routine reads its arguments as cells (the
// call has checked their types) and leaves its result in the slot of its
// first argument. Only the library makes routines, so every routine counts
// as library code (interp::is_library). A start from the carried heap
// replays the binding: the routines and their words are in the heap, and
// only the table entries and root indexes are made again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/routine.h"

namespace zel {
namespace routines {

// A routine as the library defines it: its word, the Zel source of its spec
// block's contents and its C++ body.
struct Def {
    const char* name;
    const char* spec;
    routine::Fn fn;
};

// Registers the routine in the routine table (once), makes its routine! from
// the spec text (its return-type code the id of the datatype its spec
// declares after return:, else -1) and keeps it in the root block; answers
// its root index.
uint32_t keep(const char* name, const char* spec, routine::Fn fn);

// The build's first stage: while texts is given, every spec text keep lexes
// or takes is appended to it, in order (null stops the recording).
void record_specs(std::vector<std::string>* texts);
// The boot value library::BOOT_ROUTINE_SPECS for the recorded texts: each
// text as a binary! and the block it lexes to.
Cell spec_table(const std::vector<std::string>& texts);

// Registers each routine of the table, makes its routine! and binds it to
// its global word.
void bind_all(const Def* defs, uint32_t count);
template <uint32_t N>
void bind_all(const Def (&defs)[N]) {
    bind_all(defs, N);
}

// Registers every routine in the routine table (the type predicates'
// included), makes its routine! from its spec and binds it to its global
// word. Needs the boot words and the typesets (the specs name them).
// Idempotent.
void bind();

}  // namespace routines
}  // namespace zel
