// The text-terminal backend's entry points as the view engine reaches them:
// the routines of system/view/platform (make-null-handle .. toggle-GPU, in
// the object's member order) and the flag-word table they share.
//
// Until a face has a widget the routines answer as the backend does for a
// face without one: the makers and updaters change nothing, the queries
// answer from the face and the terminal alone.
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace gui {

// The bits of a face's flags facet (a word or a block of words; any other
// value gives 0); a word that names no flag raises invalid-arg.
uint32_t get_flags(const Cell* flags);

// The screen's size in cells: the terminal's, or 80x24 when standard output
// and input are no terminals.
void screen_size(int32_t* columns, int32_t* rows);

// Registers the platform routines and binds the hand-over word
// gui-routines, which answers them as a block in member order; the view's
// library source takes them from there while it loads. Idempotent.
void bind();

}  // namespace gui
}  // namespace zel
