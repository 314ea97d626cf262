// Page blocks from the operating system, for the memory manager's node frames,
// series frames and big series. Blocks are whole pages, zero-filled, readable and
// writable, and never move.
#pragma once
#include <cstddef>

namespace zel {
namespace pages {

constexpr size_t SIZE = 4096;

// A block of bytes rounded up to whole pages, or null when the system refuses.
// huge: a block of a huge page or more starts on a huge-page boundary and
// asks for huge pages (for the memory manager's series frames).
void* take(size_t bytes, bool huge = false);
// Returns a block taken with the same byte count; false when the system refuses.
bool give_back(void* block, size_t bytes);
// The block grown to new_bytes, its content kept and the rest zero-filled;
// it may move. Null, the block unchanged, when the system refuses. Only the
// added bytes are asked for: the old block is not copied.
void* grow(void* block, size_t old_bytes, size_t new_bytes);
// Maps the pages of a part of a block now, in one system call, instead of one
// fault at each page's first write: for memory about to be written from end
// to end. Without effect where the system cannot.
void prefault(void* at, size_t bytes);
// Maps every page of the program's machine code now, in one system call: a
// start runs code spread over most of them, and a fault at the first call
// into each group of pages costs more than mapping them all at once.
void prefault_code();
// The same for read-only data about to be read from end to end.
void prefault_read(const void* at, size_t bytes);
// Address space held back and never touched (no access, nothing committed),
// or null when the system refuses; given back with give_back. Under a limit
// on the address space, giving it back makes room for that many bytes.
void* hold_back(size_t bytes);

}  // namespace pages
}  // namespace zel
