// A side table of decoded forms by series node: the compiled programs and
// PARSE's rules blocks each keep one. A form is good while its
// buffer keeps the mark its maker set (every writer of the cells clears it)
// and the extent it was made from; the table only owns the forms, finds them
// by node and forgets them all. Forms name nodes, which a collection may
// free and reuse: PARSE forgets its forms at every collection, and the
// compiled programs are a weak table of the collector (compiled.h).
//
// Sanitizer builds keep each form's cells as they were when it was made and
// check them where the form is used: a writer that changed them without
// clearing the mark is a fault found at once.
#pragma once
#include <algorithm>
#include <cstddef>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/cell.h"
#include "kernel/memory.h"
#include "platform/pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_CHECK_FORMS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_CHECK_FORMS 1
#endif
#endif

namespace zel {

template <class F>
struct FormTable {
    // By node: large (node numbers run to tens of thousands before a script
    // starts) and sparse, so it lives in pages of its own, grown in place by
    // the system: a page is zeroed by the system when first touched, so only
    // the pages that hold a form are ever touched, and a growth copies
    // nothing (calloc's storage, reused from the C heap, was cleared whole).
    F** by_node = nullptr;
    // The first mapping covers the nodes of a start and well beyond (1 MB of
    // address space, its pages touched only where a form is): growing it
    // moves the mapping, and a move of the system's page tables cost more
    // than the rest of the table's work at start-up.
    static constexpr size_t FIRST_ENTRIES = size_t(1) << 17;
    size_t size = 0;
    std::vector<Node> made;  // the nodes whose entry was ever set since the last forget
    size_t bytes = 0;        // what the owner counts as the forms' memory
    uint64_t forgotten = 0;  // counts the forgets: a form found before one may be gone

    FormTable() = default;
    FormTable(const FormTable&) = delete;
    FormTable& operator=(const FormTable&) = delete;

    F* find(Node n) const { return n < size ? by_node[n] : nullptr; }
    // The entry of the node, the table grown to hold it. An empty entry is
    // recorded as made here, so forget reaches whatever the caller puts in it.
    F*& entry(Node n) {
        if (n >= size) grow(std::max({size_t(n) + 1, size * 2, FIRST_ENTRIES}));
        F*& e = by_node[n];
        if (!e) made.push_back(n);
        return e;
    }
    void grow(size_t count) {
        void* grown = by_node ? pages::grow(by_node, size * sizeof(F*), count * sizeof(F*))
                              : pages::take(count * sizeof(F*));
        if (!grown) throw std::bad_alloc();
        by_node = static_cast<F**>(grown);
        size = count;
    }
    void forget() {
        for (Node n : made) {
            delete by_node[n];
            by_node[n] = nullptr;
        }
        made.clear();
        bytes = 0;
        forgotten++;
    }
    ~FormTable() {
        forget();
        pages::give_back(by_node, size * sizeof(F*));
    }
};

#ifdef ZEL_CHECK_FORMS
// Aborts, naming what kind of form it is, when the buffer's cells differ
// from the snapshot taken when the form was made.
inline void check_snapshot(const std::vector<Cell>& snapshot, const SeriesBuffer* b, const char* what) {
    const Cell* now = series::cells(b);
    if (snapshot.empty() || std::memcmp(now, snapshot.data(), snapshot.size() * sizeof(Cell)) == 0) return;
    for (size_t i = 0; i < snapshot.size(); i++) {
        if (std::memcmp(now + i, &snapshot[i], sizeof(Cell)) == 0) continue;
        std::fprintf(stderr, "zel: a %s (node %u) changed at cell %zu without being unprepared\n", what, b->node, i);
        break;
    }
    std::abort();
}
#endif

}  // namespace zel
