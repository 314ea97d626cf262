// The garbage collector: mark from the roots with an explicit mark stack (so
// that deeply nested values cannot exhaust the machine stack), then sweep the
// resources and the ownership table, compact each series frame by sliding
// runs of live buffers down with one memmove each, sweep big series and give
// the nodes of dead buffers back in address order.
#include "kernel/collector.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/cycles.h"
#include "core/datatype.h"
#include "core/hashtable.h"
#include "core/ownership.h"
#include "core/roots.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/value_slots.h"
#include "kernel/fail.h"
#include "kernel/memory_internal.h"
#include "kernel/os.h"
#include "kernel/resources.h"
#include "kernel/runtime.h"
#include "kernel/temp_roots.h"
#include "platform/process.h"

namespace zel {
namespace collector {

State state;
ImageMarkFn image_marker;

namespace {

// A growable array in tracked memory, kept from one collection to the next.
// A push that finds no memory to grow answers false: a collection runs when
// memory is shortest, and each pile has a way to go on without the room.
// A growth the system refused is not asked for again in the same collection
// (each refusal costs the system a failed mapping, and a full pile is met at
// every push): the pile goes on within the room it has.
template <class T>
struct Pile {
    T* items;
    uint32_t count;
    uint32_t capacity;
    bool refused;  // a growth failed in this collection

    bool push(T v) {
        if (count == capacity) [[unlikely]] {
            if (refused || !grow(capacity ? capacity * 2 : 1024)) return false;
        }
        items[count++] = v;
        return true;
    }
    void give_back() {
        heap::free(items);
        *this = {};
    }
    bool grow(uint32_t to) {
        T* grown = static_cast<T*>(heap::try_resize(items, size_t(to) * sizeof(T)));
        if (!grown) {
            refused = true;
            state.refused_growths++;
            return false;
        }
        items = grown;
        capacity = to;
        return true;
    }
};

// Deferred marking work. A series of cells is kept when it is pushed and its
// cells are marked when it is popped; a hash table is pushed by its slot and
// marked whole when popped, since the table keeps its own series.
struct Work {
    Node* table;          // the slot of a hash table, or null
    SeriesBuffer* cells;  // a kept series of cells (nothing moves while marking)
};

constexpr uint32_t CALLBACK_SLOTS = 100;
MarkFn callbacks[CALLBACK_SLOTS];  // null where one was unregistered
uint32_t callback_end;
constexpr uint32_t WEAK_SLOTS = 4;
WeakFn weak_tables[WEAK_SLOTS];
uint32_t weak_end;

Pile<Work> work;
Pile<Node> fixed_marked;  // heap-block buffers marked in this collection
Pile<Node> released;      // nodes of dead frame buffers
Pile<uint64_t> dead_bits; // released, one bit per node, while they are put in order
intmap::Map* forwarding;

// Work that found the pile full and no memory to grow it is left in the
// buffers themselves: a kept series of cells whose cells are still to be
// marked, or a hash table still to be marked, carries this flag, and marking
// ends with passes over the node table that take up the flagged buffers
// until none is left.
constexpr uint32_t SER_UNWALKED = 0x00000020u;
bool deferred;         // a buffer was flagged since the last pass began
bool fixed_unlisted;   // a marked heap-block buffer is missing from fixed_marked

// Generations (see collector.h). A full collection in stress mode settles
// them: each buffer it walked as cells carries SER_WALKED until the settling
// pass turns the marks into SER_OLD and SER_FROZEN or SER_THAWED.
constexpr uint32_t SER_WALKED = 0x00000200u;
bool settling;          // this full collection settles the generations
bool minor;             // this collection walks young and thawed buffers only
uint32_t settle_stamps;  // settling collections so far (memory::record.settled names one)
bool saw_external;      // a walked cell named a resource or a native bitmap
uint32_t old_now;       // SER_OLD in a minor collection: old buffers count as kept, unmarked
uint32_t minors;        // minor collections since the last full one

// The old buffers a minor collection walks: those left thawed by the last
// full collection and its hash tables (settle lists them), then each buffer
// thawed since (thaw_frozen). A buffer is listed once: it thaws once. When
// the list could not grow, the next collection is a full one.
Pile<Node> remembered;
bool remembered_lost;

}  // namespace

// ---- callbacks ----------------------------------------------------------------

// A full table is a fault of the build (a module registering in a loop), not
// of the script: it stops with limit-hit rather than writing past the end.
void register_(MarkFn fn) {
    if (callback_end == CALLBACK_SLOTS) fail::internal("limit-hit");
    callbacks[callback_end++] = fn;
}

void register_weak(WeakFn fn) {
    if (weak_end == WEAK_SLOTS) fail::internal("limit-hit");
    weak_tables[weak_end++] = fn;
}

void unregister(MarkFn fn) {
    for (uint32_t i = 0; i < callback_end; i++) {
        if (callbacks[i] == fn) {
            callbacks[i] = nullptr;
            return;
        }
    }
}

// ---- marking --------------------------------------------------------------------

// The loops that visit every live cell and slide every live buffer, run at
// every safe point of a stress run, are left out of the sanitizers'
// instrumentation (their helpers too: an instrumented function cannot be
// put in line in an uninstrumented one). The writers of the heap stay checked.
#define ZEL_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

// The header accessors those loops need, as their own: the sanitizer build
// calls the instrumented ones out of line, at every cell and every buffer.
[[gnu::always_inline]] ZEL_UNCHECKED static inline uint32_t type_of(const Cell* c) { return c->header & HDR_TYPE_MASK; }
[[gnu::always_inline]] ZEL_UNCHECKED static inline uint32_t unit_of(const SeriesBuffer* b) {
    return b->flags & SER_UNIT_MASK;
}
// The cells of a series of cells, from the head to the tail.
[[gnu::always_inline]] ZEL_UNCHECKED static inline Cell* cells_from(SeriesBuffer* b) {
    return reinterpret_cast<Cell*>(reinterpret_cast<uint8_t*>(b) + sizeof(SeriesBuffer) + b->head);
}
[[gnu::always_inline]] ZEL_UNCHECKED static inline Cell* cells_end(SeriesBuffer* b) {
    return reinterpret_cast<Cell*>(reinterpret_cast<uint8_t*>(b) + sizeof(SeriesBuffer) + b->tail);
}
[[gnu::always_inline]] ZEL_UNCHECKED static inline uint8_t* after(SeriesBuffer* b) {
    return reinterpret_cast<uint8_t*>(b) + sizeof(SeriesBuffer) + b->size + 4;
}

// The buffer of a node from a live frame, rewriting a forwarded node first.
[[gnu::noinline]] ZEL_UNCHECKED static SeriesBuffer* forwarded_buffer_of(Node* slot) {
    NodeFrame* f = node::frame_of(*slot);
    if (!f) return nullptr;
    uint32_t to;
    if (f->release && intmap::get(forwarding, *slot, &to)) {
        *slot = to;
        f = node::frame_of(to);
    }
    return f->slots[(*slot - 1) % NODE_FRAME_NODES];
}
// The same: while no node frame is evacuated, nodes stay as they are and the
// node table's flat mirror answers in one load (node 0's entry is null).
[[gnu::always_inline]] ZEL_UNCHECKED static inline SeriesBuffer* buffer_of(Node* slot) {
    if (forwarding) [[unlikely]] return forwarded_buffer_of(slot);
    return node::flat[*slot];
}

// The buffer of a node marked by this call, or null when it was marked
// already (or the node has none).
// In a minor collection an old buffer is kept without a mark: its cells need
// no walk unless it is remembered, and then the remembered walk has them.
[[gnu::always_inline]] ZEL_UNCHECKED static inline SeriesBuffer* newly_kept(Node* slot) {
    SeriesBuffer* b = buffer_of(slot);
    if (!b || (b->flags & (SER_MARK | old_now))) return nullptr;
    b->flags |= SER_MARK;
    if (b->flags & SER_FIXED) [[unlikely]] {
        if (!fixed_marked.push(*slot)) fixed_unlisted = true;
    }
    return b;
}

[[gnu::noinline]] ZEL_UNCHECKED static void defer(SeriesBuffer* b) {
    b->flags |= SER_UNWALKED;
    deferred = true;
}

ZEL_UNCHECKED bool keep(Node* slot) { return newly_kept(slot) != nullptr; }

[[gnu::always_inline]] ZEL_UNCHECKED static inline void mark_series_in_line(Node* slot) {
    SeriesBuffer* b = newly_kept(slot);
    if (b && unit_of(b) == sizeof(Cell) && !work.push(Work{nullptr, b}))
        [[unlikely]] defer(b);
}

ZEL_UNCHECKED void mark_series(Node* slot) { mark_series_in_line(slot); }

void mark_context_node(Node* slot) { mark_series(slot); }

// A table already marked has been walked (hashtable::mark keeps it first).
ZEL_UNCHECKED static void mark_table(Node* slot) {
    if (!*slot || work.push(Work{slot, nullptr})) [[likely]] return;
    SeriesBuffer* b = buffer_of(slot);
    if (b && !(b->flags & SER_MARK)) defer(b);
}

[[gnu::always_inline]] ZEL_UNCHECKED static inline void keep_if_set(Node* slot) {
    if (*slot) newly_kept(slot);
}

// How a type's payload refers to other memory.
enum Shape : uint8_t {
    NOTHING,
    BLOCK,     // w2 a series of cells
    STRING,    // w2 the text; w3 an extra series when set
    SYMBOL,    // w3 the name; w2 the cached string when set
    CONTEXT,   // w1 the words' table; w2 the values unless on the value stack
    WORD,      // w1 the bound context when set
    NATIVE,    // w2 spec, w3 extra; an op! of a function or routine also w1
    FUNCTION,  // w1 context, w2 spec, w3 extra
    BYTES,     // w2 a series of units
    OBJECT,    // w1 context; w3 the change-handler record when set
    INDEXED,   // w2 the block, w3 its hash table
    HANDLE,    // w3 a resource slot unless negative
    IMAGE,     // w2 the pixels when set, and the native bitmap
    EVENT,     // w2 a series of cells when header bit 12 says so
};

static constexpr auto SHAPES = [] {
    struct Row {
        uint32_t type;
        Shape shape;
    };
    constexpr Row rows[] = {
        {T_BLOCK, BLOCK},      {T_PAREN, BLOCK},      {T_PATH, BLOCK},         {T_LIT_PATH, BLOCK},
        {T_SET_PATH, BLOCK},   {T_GET_PATH, BLOCK},   {T_STRING, STRING},      {T_FILE, STRING},
        {T_URL, STRING},       {T_TAG, STRING},       {T_EMAIL, STRING},       {T_REF, STRING},
        {T_SYMBOL, SYMBOL},    {T_CONTEXT, CONTEXT},  {T_WORD, WORD},          {T_SET_WORD, WORD},
        {T_LIT_WORD, WORD},    {T_GET_WORD, WORD},    {T_REFINEMENT, WORD},    {T_NATIVE, NATIVE},
        {T_ACTION, NATIVE},    {T_OP, NATIVE},        {T_FUNCTION, FUNCTION},  {T_ROUTINE, FUNCTION},
        {T_BITSET, BYTES},     {T_VECTOR, BYTES},     {T_BINARY, BYTES},       {T_OBJECT, OBJECT},
        {T_ERROR, OBJECT},     {T_PORT, OBJECT},      {T_HASH, INDEXED},       {T_MAP, INDEXED},
        {T_HANDLE, HANDLE},    {T_IMAGE, IMAGE},      {T_EVENT, EVENT},
    };
    struct Table {
        Shape of[256];
    } t{};
    for (const Row& r : rows) t.of[r.type] = r.shape;
    return t;
}();

constexpr uint32_t EVENT_HOLDS_SERIES = 0x1000;

ZEL_UNCHECKED static bool wraps_context(const Cell* op) {
    uint32_t wrapped = (op->header & HDR_OP_TYPE_MASK) >> HDR_OP_TYPE_SHIFT;
    return types::is_function_like(wrapped);
}

// In line in mark_cells' loop, where nearly all cells are marked.
[[gnu::always_inline]] ZEL_UNCHECKED static inline void mark_cell(Cell* c) {
    switch (SHAPES.of[type_of(c)]) {
    case NOTHING: break;
    case BLOCK: mark_series_in_line(&c->w2); break;
    case STRING: newly_kept(&c->w2); keep_if_set(&c->w3); break;
    case SYMBOL: newly_kept(&c->w3); keep_if_set(&c->w2); break;
    case CONTEXT:
        mark_table(&c->w1);
        if (!(c->header & HDR_ON_STACK)) mark_series_in_line(&c->w2);
        break;
    case WORD: mark_series_in_line(&c->w1); break;
    case NATIVE:
        mark_series_in_line(&c->w2);
        mark_series_in_line(&c->w3);
        if (type_of(c) == T_OP && wraps_context(c)) mark_series_in_line(&c->w1);
        break;
    case FUNCTION:
        mark_series_in_line(&c->w1);
        mark_series_in_line(&c->w2);
        mark_series_in_line(&c->w3);
        break;
    case BYTES: newly_kept(&c->w2); break;
    case OBJECT: mark_series_in_line(&c->w1); keep_if_set(&c->w3); break;
    case INDEXED: mark_series_in_line(&c->w2); mark_table(&c->w3); break;
    case HANDLE:
        if (int32_t(c->w3) >= 0) resources::mark(c->w3, nullptr);
        saw_external = true;
        break;
    case IMAGE:
        keep(&c->w2);
        if (image_marker) image_marker(c);
        saw_external = true;
        break;
    case EVENT:
        if (c->header & EVENT_HOLDS_SERIES) mark_series(&c->w2);
        break;
    }
}

ZEL_UNCHECKED void mark_cells(Cell* first, Cell* end) {
    for (Cell* c = first; c < end; c++) mark_cell(c);
}

static const hashtable::Marker MARKER{keep, mark_cells, mark_series};

// Marks the cells of a kept series. A settling collection notes what it
// walked: a buffer that names a resource or a native bitmap (whose marks
// only a walk gives) or a context's values (written through the word
// caches' pointers, never thawed; its words are thawed) stays walked at
// every collection.
[[gnu::noinline]] ZEL_UNCHECKED static void walk_noting(SeriesBuffer* b) {
    saw_external = false;
    mark_cells(cells_from(b), cells_end(b));
    bool always = saw_external || (b->flags & (SER_SLOTS | SER_WORDS)) == SER_SLOTS;
    b->flags = (b->flags & ~(SER_FROZEN | SER_THAWED)) | SER_WALKED | (always ? SER_THAWED : SER_FROZEN);
}

[[gnu::always_inline]] ZEL_UNCHECKED static inline void walk(SeriesBuffer* b) {
    if (settling) [[unlikely]] return walk_noting(b);
    mark_cells(cells_from(b), cells_end(b));
}

// Marks until no deferred work is left.
ZEL_UNCHECKED static void drain() {
    while (work.count) {
        Work w = work.items[--work.count];
        if (w.table) {
            hashtable::mark(w.table, MARKER);
            continue;
        }
        walk(w.cells);
    }
}

// Takes up the flagged buffers, pass after pass, until a pass flags none.
// Each buffer is flagged once at most (a series when it is kept, a table
// until it is walked), so the passes end. Tables are told from series of
// cells by their unit: a table's record is a series of bytes.
static void take_up_deferred() {
    while (deferred) {
        deferred = false;
        for (NodeFrame* f = memory::record.first_node_frame; f; f = f->next) {
            for (uint32_t i = 0; i < f->fresh; i++) {
                SeriesBuffer* b = f->slots[i];
                if (!b || !(b->flags & SER_UNWALKED)) continue;
                b->flags &= ~SER_UNWALKED;
                if (series::unit(b) == sizeof(Cell)) {
                    walk(b);
                } else {
                    Node n = node::of_slot(f, i);
                    hashtable::mark(&n, MARKER);
                }
                drain();
            }
        }
    }
}

void fix_refs(Node* first, Node* end) {
    for (Node* n = first; n < end; n++) buffer_of(n);
}

static void mark_roots() {
    mark_series(&roots::block_node);
    mark_series(&symbol::block_node);
    hashtable::mark(&symbol::table_node, MARKER);
    ownership::mark();
    mark_cells(stack::reg.bottom, stack::reg.top);
    stack::mark_frames();
    context::mark_global();
    mark_series(&value_slots::block_node);
    words::mark();
    temp_roots::mark();
    for (uint32_t i = 0; i < callback_end; i++)
        if (callbacks[i]) callbacks[i]();
    drain();
    take_up_deferred();
}

bool is_kept(Node n) {
    NodeFrame* f = node::frame_of(n);
    SeriesBuffer* b = f ? f->slots[(n - 1) % NODE_FRAME_NODES] : nullptr;
    return b && (b->flags & (SER_MARK | old_now));
}

bool renumbers() { return forwarding != nullptr; }

// The weak tables' passes, until one keeps nothing more (an entry kept may
// hold the node of another), then their sweeps.
static void mark_weak() {
    for (bool more = weak_end != 0; more;) {
        more = false;
        for (uint32_t i = 0; i < weak_end; i++) more |= weak_tables[i](false);
        drain();
        take_up_deferred();
    }
    for (uint32_t i = 0; i < weak_end; i++) weak_tables[i](true);
}

// The ownership table holds the owned values weakly, so marking did not visit
// them: a key whose node was evacuated, and the owned value with it, follow
// the series here (the table is rebuilt for the new keys after the collection).
static void forward_owned(Cell* value) {
    switch (SHAPES.of[cell::type(value)]) {
    case OBJECT: buffer_of(&value->w1); break;
    case BLOCK:
    case STRING:
    case BYTES:
    case INDEXED:
    case IMAGE: buffer_of(&value->w2); break;
    default: break;
    }
}

static void forward_owned_keys() {
    hashtable::Record* r = hashtable::record(ownership::table_node);
    SeriesBuffer* kb = node::buffer(r->keys);
    for (uint32_t at = 0; at + r->index <= kb->tail - kb->head; at += r->index) {
        Cell* entry = reinterpret_cast<Cell*>(series::raw_bytes(kb) + at);
        buffer_of(&entry->w1);
        forward_owned(entry + 1);
    }
}

// ---- generations -------------------------------------------------------------------

// Calls f on every buffer the node table names.
template <class F>
ZEL_UNCHECKED static void each_buffer(F f) {
    for (NodeFrame* fr = memory::record.first_node_frame; fr; fr = fr->next) {
        for (uint32_t i = 0; i < fr->fresh; i++) {
            if (SeriesBuffer* b = fr->slots[i]) f(b, fr->index * NODE_FRAME_NODES + i + 1);
        }
    }
}

// A minor collection's first step: the old buffers whose cells may name
// young ones are walked as roots. Those are the remembered ones: the thawed
// buffers and the hash tables (whose records and key series their own code
// rewrites). The other old buffers are kept without a visit: a frozen
// buffer's cells name only buffers that were old when it froze (the full
// collection kept them all), and no old buffer dies before the next full one.
ZEL_UNCHECKED static void mark_remembered() {
    for (uint32_t i = 0; i < remembered.count; i++) {
        Node n = remembered.items[i];
        SeriesBuffer* b = node::flat[n];
        if (b->flags & SER_TABLE) {
            hashtable::mark_parts(n, MARKER);
        } else {
            mark_cells(cells_from(b), cells_end(b));
        }
        drain();
    }
}

// After a settling collection's marking: what it kept is old, and what it
// walked as cells is frozen or thawed; what it kept without walking (text,
// bytes, a table's parts) holds no cells to walk. The thawed ones and the
// tables start the remembered list.
ZEL_UNCHECKED static void settle() {
    remembered.count = 0;
    remembered_lost = false;
    each_buffer([](SeriesBuffer* b, Node n) {
        if (!(b->flags & SER_MARK)) {
            b->flags &= ~(SER_WALKED | SER_OLD | SER_FROZEN | SER_THAWED);
            return;
        }
        uint32_t walked = b->flags & SER_WALKED ? (SER_FROZEN | SER_THAWED) : 0;
        b->flags = (b->flags & ~(SER_WALKED | ((SER_FROZEN | SER_THAWED) & ~walked))) | SER_OLD;
        if ((b->flags & (SER_THAWED | SER_TABLE)) && !remembered.push(n)) remembered_lost = true;
    });
}

// The stress mode checks the write barrier: each frozen buffer's cells are
// hashed when it freezes and hashed again before the next full collection;
// a difference is a path that wrote cells without thawing them, and stops
// the process naming the buffer.
// The hashes by node (0 for a node whose buffer was not frozen), kept from
// one full collection to the next.
Pile<uint32_t> frozen_hashes;
uint32_t hashes_stamp;  // the settling collection whose frozen buffers frozen_hashes holds
bool hashes_checked;    // check_frozen found this collection's frozen buffers as hashed

// Eight bytes a step: frozen buffers hold cells, whose bytes are a multiple
// of sixteen from an 8-aligned head. Never 0, which stands for no hash.
// A context's words leave out their changed marks (HDR_ASSIGNED in the
// header, the low half of a cell's first eight bytes): a store sets them in
// place without a thaw, as they hold no reference a minor collection could
// miss.
ZEL_UNCHECKED static uint32_t cells_hash(const SeriesBuffer* b) {
    const uint8_t* p = series::head_ptr(b);
    uint32_t bytes = b->tail - b->head;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
    const uint64_t header_mask = b->flags & SER_WORDS ? ~uint64_t(HDR_ASSIGNED) : ~uint64_t(0);
    for (uint32_t i = 0; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (i % sizeof(Cell) == 0) w &= header_mask;
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    uint32_t folded = uint32_t(h ^ (h >> 32));
    return folded ? folded : 1;
}

// Every node's entry is written: a frozen buffer's hash, 0 for the others.
// A buffer that check_frozen found unchanged keeps its hash, as nothing
// the collection did since wrote its cells (save the renumbering of nodes).
static void record_frozen() {
    Node high = node::high_mark();
    bool grown = high > frozen_hashes.capacity;
    if (grown && !frozen_hashes.grow(high)) {
        hashes_stamp = 0;
        return;
    }
    if (grown || !hashes_checked || forwarding)
        std::memset(frozen_hashes.items, 0, size_t(frozen_hashes.capacity) * sizeof(uint32_t));
    hashes_checked = false;
    hashes_stamp = memory::record.settled;
    each_buffer([](SeriesBuffer* b, Node n) {
        uint32_t& entry = frozen_hashes.items[n];
        if (!(b->flags & SER_FROZEN)) entry = 0;
        else if (!entry) entry = cells_hash(b);
    });
}

[[noreturn]] static void frozen_written(const SeriesBuffer* b, Node n) {
    const Cell* first = series::cells(b);
    const char* kind = b->flags & SER_LIBRARY ? "library block" : b->flags & SER_SLOTS ? "context record" : "series";
    char text[200];
    int length = std::snprintf(text, sizeof text,
                               "collector: frozen %s written without a thaw: node %u, %u cells, first %s, flags %#x\n",
                               kind, n, series::length(b), series::length(b) ? types::name(cell::type(first)).name : "-",
                               b->flags);
    platform::write_all(2, text, size_t(length));
    std::abort();
}

// A buffer no longer frozen loses its entry, so that record_frozen hashes
// it again should it freeze.
static void check_frozen() {
    if (!hashes_stamp || hashes_stamp != memory::record.settled) return;
    each_buffer([](SeriesBuffer* b, Node n) {
        if (n >= frozen_hashes.capacity) return;  // taken since: young
        uint32_t& entry = frozen_hashes.items[n];
        if (!(b->flags & SER_FROZEN)) entry = 0;
        else if (entry && entry != cells_hash(b)) frozen_written(b, n);
    });
    hashes_checked = true;
}

// ---- node-frame evacuation ------------------------------------------------------

constexpr uint32_t STEADY_HISTORY = 63;       // unchanged for the last 6 collections
constexpr uint32_t SPARSE_IN_USE = 5000;

static uint64_t free_nodes() {
    uint64_t n = 0;
    for (NodeFrame* f = memory::record.first_node_frame; f; f = f->next) n += f->capacity - f->in_use;
    return n;
}

// Copies every node in use of the frame into a fresh node of another frame.
static void evacuate_frame(NodeFrame* f) {
    f->release = 1;
    if (!forwarding) forwarding = intmap::make(f->in_use);
    for (uint32_t i = 0; i < NODE_FRAME_NODES; i++) {
        SeriesBuffer* b = f->slots[i];
        if (!b) continue;
        Node to = node::take();
        node::set(to, b);
        b->node = to;
        intmap::put(forwarding, node::of_slot(f, i), to);
    }
}

static void evacuate() {
    uint64_t spare = free_nodes();
    bool any = false;
    for (NodeFrame* f = memory::record.last_node_frame; f; f = f->prev) {
        if (spare <= NODE_FRAME_NODES) break;
        if (f == memory::record.current_node_frame || (f->history & STEADY_HISTORY) != STEADY_HISTORY ||
            f->in_use >= SPARSE_IN_USE)
            continue;
        evacuate_frame(f);
        spare -= NODE_FRAME_NODES;
        any = true;
    }
    if (any) state.evacuations++;
}

// ---- sweeping and compaction ---------------------------------------------------------

// A dead buffer's node goes back unless the buffer was left behind by a move;
// at once when there is no room to put it in order.
static void gather(SeriesBuffer* b) {
    if ((b->flags & SER_IN_USE) && b->node && !released.push(b->node)) node::release(b->node);
}

ZEL_UNCHECKED static bool marked(const uint8_t* at) {
    return memory::kept_by(reinterpret_cast<const SeriesBuffer*>(at), old_now);
}

// Slides each run of live buffers down to the hole before it; the nodes of a
// run that moves are pointed at the new places before it moves (a run that
// stays where it is leaves its nodes and the epoch as they are). A minor
// collection starts past the old buffers that lie back to back; a settling
// one leaves every buffer it kept old and back to back.
ZEL_UNCHECKED static void compact(SeriesFrame* f) {
    uint8_t* to = minor ? f->old_end : f->first;
    uint8_t* at = to;
    while (at < f->free) {
        if (!marked(at)) {
            SeriesBuffer* b = reinterpret_cast<SeriesBuffer*>(at);
            at = after(b);
            gather(b);
            continue;
        }
        uint8_t* run = at;
        size_t distance = size_t(run - to);
        while (at < f->free && marked(at)) {
            SeriesBuffer* b = reinterpret_cast<SeriesBuffer*>(at);
            at = after(b);
            b->flags &= ~SER_MARK;
            if (distance) node::set(b->node, reinterpret_cast<SeriesBuffer*>(reinterpret_cast<uint8_t*>(b) - distance));
        }
        if (distance) std::memmove(to, run, size_t(at - run));
        to += at - run;
    }
    f->free = to;
    if (!minor) f->old_end = settling ? to : f->first;
}

// Dead nodes go back in address order, the highest first, so that each
// frame's free list hands out its lowest nodes first. They are put in order
// by a bitmap of one bit per node up to the highest of them: a pass over its
// words instead of a sort, as a collection of short-lived blocks frees many.
static void release_nodes() {
    if (!released.count) return;
    Node highest = *std::max_element(released.items, released.items + released.count);
    uint32_t words = highest / 64 + 1;
    if (words > dead_bits.capacity && !dead_bits.grow(words)) {
        while (released.count) node::release(released.items[--released.count]);
        return;
    }
    std::memset(dead_bits.items, 0, size_t(words) * sizeof(uint64_t));
    for (uint32_t i = 0; i < released.count; i++) {
        Node n = released.items[i];
        dead_bits.items[n / 64] |= 1ull << (n % 64);
    }
    released.count = 0;
    node::release_descending(dead_bits.items, words);
}

static void clear_fixed_marks() {
    while (fixed_marked.count) node::buffer(fixed_marked.items[--fixed_marked.count])->flags &= ~SER_MARK;
    if (!fixed_unlisted) return;
    fixed_unlisted = false;
    for (NodeFrame* f = memory::record.first_node_frame; f; f = f->next) {
        for (uint32_t i = 0; i < f->fresh; i++) {
            SeriesBuffer* b = f->slots[i];
            if (b && (b->flags & SER_FIXED)) b->flags &= ~SER_MARK;
        }
    }
}

// With memory short, the scratch piles (as large as the heap's series count
// at its peak) and the spare frame pages go back, so that the reserve can be
// taken again.
static void give_back_scratch() {
    work.give_back();
    fixed_marked.give_back();
    released.give_back();
    dead_bits.give_back();
    memory::drop_spare();
}

// ---- the collection ----------------------------------------------------------------

// In stress mode, this many minor collections follow each full one.
constexpr uint32_t MINORS_PER_FULL = 15;

static void run(bool want_minor) {
    if (state.running) return;
    state.running = true;
    work.refused = fixed_marked.refused = released.refused = dead_bits.refused = false;
    bool settled = memory::record.settled != 0;
    minor = want_minor && settled && is_stress() && !state.evacuation && minors < MINORS_PER_FULL && !remembered_lost;
    settling = !minor && is_stress();
    if (settling && settled) check_frozen();
    if (!minor) memory::record.settled = 0;
    minors = minor ? minors + 1 : 0;
    old_now = minor ? uint32_t(SER_OLD) : 0;
    if (!minor) remembered.count = 0;
    if (state.evacuation && !minor) evacuate();
    if (minor) mark_remembered();
    mark_roots();
    mark_weak();
    if (settling) {
        settle();
        memory::record.settled = ++settle_stamps ? settle_stamps : ++settle_stamps;
        record_frozen();
    }
    if (forwarding) cycles::mark(fix_refs);
    if (resources::table.slots) resources::sweep();
    bool owned = is_kept(ownership::table_node);
    if (owned) ownership::purge();
    if (owned && forwarding) forward_owned_keys();
    for (SeriesFrame* f = memory::record.first_series_frame; f; f = f->next) compact(f);
    memory::sweep_big_series(old_now);
    release_nodes();
    memory::release_node_frames();
    uint64_t kept_empty = memory::release_series_frames();
    bool forwarded = forwarding != nullptr;
    if (forwarded) {
        intmap::destroy(forwarding);
        forwarding = nullptr;
    }
    clear_fixed_marks();
    memory::record.cycle++;
    memory::clear_collect_request();
    memory::record.total_collected = memory::record.total - kept_empty;
    memory::record.node_collected = memory::record.node_bytes;
    if (!memory::holds_reserve()) give_back_scratch();
    memory::hold_reserve();
    minor = settling = false;
    old_now = 0;
    state.running = false;
    if (owned && forwarded) hashtable::make_room(ownership::table_node);
}

void collect() { run(false); }

}  // namespace collector

namespace series {
void thaw_frozen(SeriesBuffer* b) {
    b->flags ^= SER_FROZEN | SER_THAWED;
    if (!collector::remembered.push(b->node)) collector::remembered_lost = true;
}
}  // namespace series

namespace collector {


void collect_at_safe_point() { run(true); }

void do_cycle() {
    if (state.enabled) collect();
}

void init() {
    char value[4];
    state = State{};
    work = {};
    fixed_marked = {};
    deferred = fixed_unlisted = false;
    settling = minor = false;
    old_now = minors = 0;
    remembered.count = 0;
    remembered_lost = false;
    memory::record.settled = 0;
    frozen_hashes.give_back();
    hashes_stamp = 0;
    hashes_checked = false;
    released = {};
    dead_bits = {};
    temp_roots::stack = {};
    // Nodes stay put: C++ code keeps (node, index) across evaluation, so the
    // evacuation of sparse node frames, which renumbers nodes, is off unless
    // asked for.
    state.evacuation = false;
    set_stress(os::get_env("ZEL_GC_STRESS", value, sizeof value) == 1 && value[0] == '1');
}

}  // namespace collector
}  // namespace zel
