// Page blocks through mmap and munmap: anonymous private mappings, which the
// system hands out zero-filled and page-aligned.
//
// A block asked for in huge pages starts on a huge-page boundary. The first
// series frame asks so: start-up alone fills most of it, which in 4 KiB
// pages costs one fault per page (about 500, most of the faults a start
// takes) and in a huge page one. Where the system gives no huge pages the
// advice is without effect and the block is as any. Later frames and big
// series (one value's buffer) get no such advice: a huge page's fault may
// compact memory first, and whenever other processes had just churned
// memory, a program growing a 32 MB block by doubling spent 0.3 to 0.7 s
// of system time in those faults against about 0.05 s without, and loading
// a 10 MB JSON text (some sixty 2 MB frames) 0.01 to 0.28 s against 0.03
// to 0.07.
#include "platform/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace zel {
namespace pages {

constexpr size_t HUGE_PAGE = size_t(2) << 20;

static size_t rounded(size_t bytes) { return (bytes + SIZE - 1) & ~(SIZE - 1); }

static void* map(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Maps a huge page more than asked and gives back the pages before the first
// boundary and after the block, so that give_back sees an ordinary block.
static void* map_huge_aligned(size_t bytes) {
    uint8_t* raw = static_cast<uint8_t*>(map(bytes + HUGE_PAGE));
    if (!raw) return nullptr;
    uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    uint8_t* block = raw + (((at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1)) - at);
    if (block > raw) munmap(raw, size_t(block - raw));
    munmap(block + bytes, size_t(raw + bytes + HUGE_PAGE - (block + bytes)));
    madvise(block, bytes & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
    return block;
}

// The aligned mapping asks for a huge page more than the block: near a limit
// on the address space the block alone may still fit.
void* take(size_t bytes, bool huge) {
    if (bytes == 0) return nullptr;
    void* block = huge && bytes >= HUGE_PAGE ? map_huge_aligned(rounded(bytes)) : nullptr;
    return block ? block : map(rounded(bytes));
}

void* grow(void* block, size_t old_bytes, size_t new_bytes) {
    void* p = mremap(block, rounded(old_bytes), rounded(new_bytes), MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void prefault(void* at, size_t bytes) {
    uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(SIZE - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(at) + bytes;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

// The linker marks where the program's image starts and its code ends.
extern "C" char __executable_start[], etext[];

void prefault_read(const void* at, size_t bytes) {
    uintptr_t from = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(SIZE - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(at) + bytes;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
}

void prefault_code() { prefault_read(__executable_start, size_t(etext - __executable_start)); }

void* hold_back(size_t bytes) {
    void* p = mmap(nullptr, rounded(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool give_back(void* block, size_t bytes) {
    return block && munmap(block, rounded(bytes)) == 0;
}

}  // namespace pages
}  // namespace zel
