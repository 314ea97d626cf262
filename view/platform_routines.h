// The text-terminal backend's entry points as the view engine reaches them:
// the routines of system/view/platform (make-null-handle .. toggle-GPU, in
// the object's member order) and the flag-word table they share.
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace view {

// The bits of a face's flags facet (a word or a block of words; any other
// value gives 0); a word that names no flag raises invalid-arg.
uint32_t get_flags(const Cell* flags);

// Registers the platform routines and binds the hand-over word
// gui-routines, which answers them as a block in member order; the view's
// library source takes them from there while it loads. Idempotent.
void bind();

}  // namespace view
}  // namespace zel
