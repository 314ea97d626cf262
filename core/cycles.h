// The cycle stack: the series and objects that a recursive walk (mold, form,
// bind, ownership) is currently inside, so that a value which contains itself
// is visited once and molded as a short mark instead of forever.
//
// Entries are nodes: the series node of a series, the context node of an
// object. The stack holds 1000 entries; the push that would fill the last one
// empties the stack and raises internal error too-deep, so 999 nested walks fit.
#pragma once
#include <cstdint>

#include "kernel/cell.h"

namespace zel {
namespace cycles {

constexpr uint32_t CAPACITY = 1000;

// Makes the stack in tracked memory; a second call only empties it.
void init();

// The stack's entries [base, top) and its end, read in line by the walks.
namespace stack_ {
inline Node* base = nullptr;
inline Node* top = nullptr;
inline Node* limit = nullptr;
}  // namespace stack_

// The push that fills the stack: empties it and raises internal too-deep.
[[noreturn]] void too_deep();

// Raises internal too-deep, after emptying the stack, when the push fills it.
inline void push(Node n) {
    *stack_::top++ = n;
    if (stack_::top == stack_::limit) [[unlikely]]
        too_deep();
}
inline void pop() {
    if (stack_::top > stack_::base) stack_::top--;
}
inline uint32_t depth() { return uint32_t(stack_::top - stack_::base); }
inline void drop(uint32_t n) { stack_::top = n < depth() ? stack_::top - n : stack_::base; }
inline void reset() { stack_::top = stack_::base; }
inline bool find(Node n) {
    for (const Node* p = stack_::base; p < stack_::top; p++) {
        if (*p == n) return true;
    }
    return false;
}

// Restores the stack to its depth at construction, on every way out of a walk.
struct Scope {
    Node* const top = stack_::top;
    ~Scope() {
        if (stack_::top > top) stack_::top = top;
    }
};

// The node a walk records for a value: the context of an object, else the
// series.
Node node_of(const Cell* value);

// When the value is on the stack, appends its mark to the buffer string
// (mold: "[...]", "(...)", "#[...]", "make object! [...]" or "..." by type;
// form: "..."), takes its length from the limit and answers true.
bool mold_marker(const Cell* value, const Cell* buffer, int32_t* limit, bool mold);

// The collector's fix-up of entries whose node it forwarded.
using NodeFixer = void (*)(Node* first, Node* end);
void mark(NodeFixer fix);

}  // namespace cycles
}  // namespace zel
