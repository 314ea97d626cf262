// The cycle stack: a flat array searched linearly, which suits the usual
// shallow nesting of blocks and objects.
#include "core/cycles.h"

#include <cstring>

#include "kernel/raise.h"
#include "core/string.h"
#include "kernel/runtime.h"

namespace zel {
namespace cycles {

using stack_::base;
using stack_::limit;
using stack_::top;

void init() {
    // The allocation is kept in base across calls, so a repeated init reuses the same CAPACITY
    // entries.
    if (!base) {
        base = static_cast<Node*>(heap::alloc(CAPACITY * sizeof(Node)));
        limit = base + CAPACITY;
    }
    top = base;
}

void too_deep() {
    // The stack is emptied before raising, so code that runs after the error finds no entries left
    // by the abandoned walk.
    reset();
    error::raise(Err::internal_too_deep);
}

// Two object! cells sharing one context give the same node, so a walk sees them as one value.
Node node_of(const Cell* value) {
    return cell::type(value) == T_OBJECT ? cell::object_context(value) : cell::series_node(value);
}

static const char* mark_of(uint32_t type) {
    switch (type) {
    case T_BLOCK:
    case T_HASH: return "[...]";
    case T_PAREN: return "(...)";
    case T_MAP: return "#[...]";
    case T_OBJECT: return "make object! [...]";
    }
    return "...";
}

// For a block in mold, "[...]" appends 5 bytes and lowers *limit_left by 5, which may take it
// below zero.
bool mold_marker(const Cell* value, const Cell* buffer, int32_t* limit_left, bool mold) {
    if (!find(node_of(value))) return false;
    const char* text = mold ? mark_of(cell::type(value)) : "...";
    uint32_t n = uint32_t(std::strlen(text));
    string::append_bytes(buffer, reinterpret_cast<const uint8_t*>(text), n);
    *limit_left -= int32_t(n);
    return true;
}

// Only the live range [base, top) is passed to the fixer.
void mark(NodeFixer fix) { fix(base, top); }

}  // namespace cycles
}  // namespace zel
