// The standard library written in Zel. The build lexes its sources into the
// boot image (the first stage calls add_source); start-up evaluates the code
// the image carries, in the sources' order, and marks the functions it makes
// as library code.
//
// The order is library/library.cmake's: the library, then the view engine,
// then the console, each file using what the files before it made (codecs.zel
// gives its json and csv codecs functions that json.zel and csv.zel make
// later, called only when used, so the order holds). Every function made
// while the sources load (interp::eval_state.loading) is library code: no
// trace events come from inside it and an error names the user's position,
// not the library's. An error in a source is a fault of the build:
// "*** Start-up error in library file NAME", the error's report, and the
// status of an uncaught error (254).
#pragma once
#include <cstdint>
#include <type_traits>

#include "kernel/cell.h"

namespace zel {
namespace library {

// The context of the words the sources share but keep out of the user's
// global context, made on first use with unset values and kept in the root
// block. The boot image is read with it (zelbin::load_boot), so that the
// sources' words that it holds are bound to it; load gives it their values.
Node private_context();
// Start-up from a carried heap names the context the library left.
void adopt_private_context(Node ctx);

// The boot value that holds the library: a block of, for each source in load
// order, its file name (file!) and its code (block!).
constexpr uint32_t BOOT_SOURCES = 0;
// The boot value that holds the routines' spec blocks made at build time (see
// routines::record_specs): for each spec text, in the order start-up makes
// the routines, the text (binary!, UTF-8) and its block.
constexpr uint32_t BOOT_ROUTINE_SPECS = 1;

// Runs the step under a try frame. An error in it is a fault of the build:
// the report names the failed part ("*** Start-up error in ", what, name)
// before the error's own report, and the process ends with the status of an
// uncaught error.
void run_guarded(const char* what, const char* name, void (*step)(void*), void* arg);
template <class F>
void run_at_startup(const char* what, const char* name, F&& step) {
    using Step = std::remove_reference_t<F>;
    run_guarded(what, name, [](void* f) { (*static_cast<Step*>(f))(); }, &step);
}

// The first stage: appends the source's file name and its code (the text
// lexed) to the sources block. A syntax error ends the process as
// run_at_startup says.
void add_source(const Cell* sources, const char* name, const char* text, uint32_t length);

// Binds the routines of the library, the system object, the codecs and,
// last, those of the front end above this layer (the view platform's, which
// start-up hands in through set_front_end) to their words, as load does first.
void bind_routines();
// The binder of the front end's routines that bind_routines calls last.
void set_front_end(void (*bind)());

// Binds the routines to their words (bind_routines), moves the values of
// the private words from their global words into private_context, then
// evaluates the code of each source from the boot image, and marks every
// function made meanwhile as library code. Needs the boot image loaded, the boot words,
// the constants and the typesets.
void load();

// One source's code evaluated (an error in it ends the process as
// run_at_startup says).
void eval_source(const char* name, const Cell* code);

}  // namespace library
}  // namespace zel
