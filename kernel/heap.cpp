// The tracked heap: every block the system takes from malloc outside the
// collector carries a header and sits on one list in allocation order, so the
// process can free all of them at its end and report them when asked.
#include <cstdlib>
#include <cstring>

#include "kernel/memory.h"
#include "kernel/runtime.h"

namespace zel {
namespace heap {

static Block* list_first = nullptr;
static Block* list_last = nullptr;
static size_t list_count = 0;

static Block* header_of(void* data) { return static_cast<Block*>(data) - 1; }

// Reported at the address of the allocating call.
[[noreturn]] static void out_of_memory(void* caller) {
    runtime::error_report(94, reinterpret_cast<uintptr_t>(caller));
}

static void link_last(Block* b) {
    b->prev = list_last;
    b->next = nullptr;
    if (list_last) list_last->next = b;
    else list_first = b;
    list_last = b;
    list_count++;
}

static void unlink(Block* b) {
    if (b->prev) b->prev->next = b->next;
    else list_first = b->next;
    if (b->next) b->next->prev = b->prev;
    else list_last = b->prev;
    list_count--;
}

static bool is_tracked(Block* h) {
    for (Block* b = list_first; b; b = b->next)
        if (b == h) return true;
    return false;
}

// A block from the C heap (realloc of null is malloc). With reserve, a
// refusal gives the memory manager's reserve back and tries once more: most
// of the heap's callers cannot take an error, and the reserve is there for
// that.
static void* from_system(void* old, size_t bytes, bool reserve) {
    void* p = std::realloc(old, bytes);
    if (!p && reserve && memory::release_reserve()) p = std::realloc(old, bytes);
    return p;
}

// A new tracked block, or null when the system refuses.
static void* fresh(size_t size, bool reserve) {
    size_t bytes = size + sizeof(Block);
    Block* b = static_cast<Block*>(from_system(nullptr, bytes, reserve));
    if (!b) return nullptr;
    b->size = uint32_t(size);
    b->spare = 0;
    link_last(b);
    return b + 1;
}

void* alloc(size_t size) {
    void* p = fresh(size, true);
    if (!p) out_of_memory(__builtin_return_address(0));
    return p;
}

void* alloc_zeroed(size_t size) {
    void* p = alloc(size);
    std::memset(p, 0, size);
    return p;
}

void free(void* data) {
    if (!data) return;
    Block* h = header_of(data);
    if (!is_tracked(h)) return;  // not one of ours: ignored
    unlink(h);
    std::free(h);
}

// Answers null, the block unchanged, when the system refuses.
static void* resized(void* data, size_t size, bool reserve) {
    Block* old = header_of(data);
    Block* prev = old->prev;
    Block* next = old->next;
    size_t bytes = size + sizeof(Block);
    Block* b = static_cast<Block*>(from_system(old, bytes, reserve));
    if (!b) return nullptr;
    b->size = uint32_t(size);
    if (prev) prev->next = b;
    else list_first = b;
    if (next) next->prev = b;
    else list_last = b;
    return b + 1;
}

void* resize(void* data, size_t size) {
    if (!data) return alloc(size);
    if (size == 0) {
        free(data);
        return nullptr;
    }
    if (!is_tracked(header_of(data))) return nullptr;
    void* p = resized(data, size, true);
    if (!p) out_of_memory(__builtin_return_address(0));
    return p;
}

void* try_resize(void* data, size_t size) {
    return data ? resized(data, size, false) : fresh(size, false);
}

void free_all() {
    Block* b = list_first;
    while (b) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    list_first = list_last = nullptr;
    list_count = 0;
}

size_t count() { return list_count; }
Block* first() { return list_first; }
Block* last() { return list_last; }

}  // namespace heap
}  // namespace zel
