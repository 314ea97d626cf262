// The garbage collector: precise, moving, and run only at safe points.
//
// A collection marks every series buffer that the roots reach (the root block,
// the symbol table, the ownership table, the value stack and the call frames,
// the global context, the value slots, the temporary-root stack, then every
// registered mark callback), sweeps the external resources and the ownership
// table, slides the live buffers of each series frame together, frees dead
// big series and gives the nodes of dead buffers back. Nodes stay put, except
// that a sparse node frame that has not changed for a while is evacuated at
// the start of a collection: its nodes are copied into other frames and every
// node slot that marking visits is rewritten to the new node.
//
// Allocation never collects; it asks for a collection, which the evaluator
// runs at its next safe point (or `recycle` runs at once).
//
// Generations, in stress mode only: a full collection (every sixteenth safe
// point, every `recycle`) walks everything, and marks what it kept old
// (SER_OLD) and each series of cells it walked frozen (SER_FROZEN). The other
// safe points run a minor collection: it walks the roots, the young buffers
// they reach, the old buffers written since (series::thaw, called by every
// accessor that hands out writable cells, turns SER_FROZEN into SER_THAWED)
// and the old hash tables, and keeps every old buffer without walking the
// frozen ones: their cells still name only old buffers. It compacts and
// frees young garbage as a full one does; old garbage waits for the next
// full collection. A context's values (written through the word caches'
// pointers) and a series of cells that names a resource or a native bitmap
// (marked only by a walk) are thawed, never frozen; a context's words,
// written through the accessors that thaw, freeze as a block does. Outside stress mode
// every collection is full and the flags are not kept. The sanitizer build
// hashes each frozen buffer's cells and checks them at the next full
// collection, so that a writer missing the thaw stops the suite.
#pragma once
#include <cstdint>

#include "kernel/cell.h"
#include "kernel/memory.h"

namespace zel {
namespace collector {

struct State {
    bool enabled;       // start-up turns it on once the boot values are built
    bool running;       // set for the whole of a collection
    bool evacuation;    // node frames may be evacuated (cleared around rebuilds)
    uint32_t evacuations;  // collections that evacuated a node frame
    uint32_t refused_growths;  // growths of the collector's scratch piles the system refused
};
extern State state;

// Resets the state (collector off, evacuation off), empties the temporary-root
// stack and the scratch arrays, and reads ZEL_GC_STRESS. Registered callbacks
// stay: boot calls init before any module registers.
void init();

// One full collection; nothing when one is already running.
void collect();
// The safe point's collection: minor where stress mode allows one.
void collect_at_safe_point();
// A collection when the collector is enabled.
void do_cycle();
inline bool is_active() { return state.running; }

// Stress mode (ZEL_GC_STRESS=1, read by init): a collection at every safe
// point. Kept in the attention word.
inline bool is_stress() { return attention::has(attention::GC_STRESS); }
inline void set_stress(bool on) { attention::put(attention::GC_STRESS, on); }

// The evaluator's safe point: collects when an allocation asked for it or in
// stress mode, and only while the collector is enabled; true when it
// collected (buffers may have moved). It runs before every expression, so
// the common case is one load and one branch (the attention word).
inline bool wants_safe_point() {
    return attention::has(attention::COLLECT_REQUESTED | attention::GC_STRESS) && state.enabled;
}
inline bool safe_point() {
    if (attention::quiet() || !wants_safe_point()) return false;
    collect_at_safe_point();
    return true;
}

// Mark callbacks for modules that hold values outside series; each is called
// with no arguments while the roots are marked. Unregistering clears the
// entry; the place is not used again.
using MarkFn = void (*)();
void register_(MarkFn fn);
void unregister(MarkFn fn);

// Weak tables: side tables whose entries live while a node of theirs is
// kept (a compiled program lives while its function's or block's node does).
// Once the roots are marked, each table's callback is called, pass after
// pass, until a pass keeps nothing more: it marks what its live entries hold
// (is_kept tells which are live), through the primitives below, and answers
// whether it marked an entry it had not marked in this collection. Then,
// before any buffer moves, each is called once more with sweep set, and
// drops the entries whose nodes were not kept (all of them when the
// collection renumbers nodes).
using WeakFn = bool (*)(bool sweep);
void register_weak(WeakFn fn);
// While marking: the node's buffer is kept by this collection.
bool is_kept(Node n);
// The collection under way moves nodes to other numbers (an evacuation).
bool renumbers();

// Marking primitives for the callbacks. Each takes the place that holds the
// node, so that a forwarded node is rewritten there.
// Marks the buffer; true when it was not marked before.
bool keep(Node* slot);
// Keeps the series and marks the values it holds (for a series of cells).
void mark_series(Node* slot);
// Marks the values of a range of cells by their types.
void mark_cells(Cell* first, Cell* end);
// Keeps a context and marks its words, its values and its record.
void mark_context_node(Node* slot);
// Rewrites forwarded nodes in a range of node variables (cycle stack).
void fix_refs(Node* first, Node* end);

// The image layer marks the native bitmap of an image! here once it exists.
using ImageMarkFn = void (*)(const Cell* image);
extern ImageMarkFn image_marker;

}  // namespace collector
}  // namespace zel
