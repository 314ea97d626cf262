// The root block: one block of permanent values, grown as values are kept.
#include "core/roots.h"

#include "kernel/memory.h"

namespace zel {
namespace roots {

Node block_node = 0;

void init(uint32_t n) { block_node = series::new_cells(n); }

static uint32_t replay_next = 0;

uint32_t replay(uint32_t first) {
    uint32_t next = replay_next;
    replay_next = first;
    return next;
}

bool replaying() { return replay_next != 0; }

uint32_t keep(const Cell* value) {
    if (replay_next) return replay_next++;
    Cell copy = *value;  // the value may lie in the root block, which may move
    SeriesBuffer* b = node::buffer(block_node);
    uint32_t index = series::length(b);
    *series::append_slot(b) = copy;
    return index;
}

Cell* at(uint32_t index) { return series::record_cells(node::buffer(block_node)) + index; }

}  // namespace roots
}  // namespace zel
