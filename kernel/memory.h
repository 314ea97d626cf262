// Memory manager: nodes, series frames and series buffers.
//
// Every series (block, string, binary, hash table, stack) lives in a series buffer
// reached only through a node, so a buffer can move (reallocation, compaction)
// while every value that shares it stays valid. A node is a 32-bit handle into the
// node table, which is kept in node frames of 10,000 slots that never move.
//
// A buffer is a 20-byte header, the data area (a multiple of 16 bytes) and one
// spare word; buffers of a series frame lie back to back. Head and tail are kept
// as byte offsets from the start of the data area, so moving a buffer moves them
// with it.
//
// A raw pointer into a buffer is valid until the series is reallocated or the
// collector compacts (only at a safe point); keep (node, index) across anything
// that may do either and fetch the pointer again.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/attention.h"
#include "kernel/cell.h"

namespace zel {

struct SeriesBuffer {
    uint32_t flags;  // SeriesFlags; unit size in bits 0-4
    uint32_t node;   // back pointer to the owning node (0 when left behind)
    uint32_t size;   // bytes of the data area, a multiple of 16
    uint32_t head;   // byte offset of the first unit in use
    uint32_t tail;   // byte offset just past the last unit in use
};
static_assert(sizeof(SeriesBuffer) == 20, "buffer header is five 32-bit words");

enum SeriesFlags : uint32_t {
    SER_UNIT_MASK = 0x1Fu,           // unit size in bytes: 1, 2, 4 or 16 (8: pointer buffers)
    // The collector's generations (kernel/collector.h): kept by the last full
    // collection; of those, walked cells unwritten since, or written since
    // (or never frozen, as a context's values); and a hash table's record.
    SER_OLD = 0x00000040u,
    SER_FROZEN = 0x00000080u,
    SER_THAWED = 0x00000100u,
    SER_TABLE = 0x00000400u,
    // A context's words (the keys of its word table), SER_SLOTS too: unlike
    // its values, written only through the accessors that thaw.
    SER_WORDS = 0x00000800u,
    SER_BOOT_FRESH = 0x00010000u,    // block: read from the boot image, taken by no function yet
    SER_OWNED = 0x00020000u,         // has an owner object; cleared on copies
    SER_LIBRARY = 0x00040000u,       // a block of a library function's body
    SER_COMPLEMENT = 0x00080000u,    // bitset!: complemented
    SER_FIXED = 0x00100000u,         // tracked heap block outside the frames
    // A function's extra block or a block whose first runs the compiled
    // programs counted without making it a program (compiled.h): one run,
    // two or more.
    SER_COUNTED = 0x00200000u,
    SER_RAN = 0x00400000u,           // block: run as code once since its last change
    SER_COUNTED_TWICE = 0x00800000u,
    SER_BIG = 0x01000000u,           // own page block, never moves
    SER_RULES = 0x02000000u,         // block: unchanged since PARSE prepared it as rules
    SER_COMPILED = 0x04000000u,      // block: read by a compiled function body since its last change
    SER_MARK = 0x08000000u,          // collector mark
    SER_MID_HEAD = 0x10000000u,      // head placed mid-buffer at allocation
    SER_ALLOCATED = 0x20000000u,     // set on every buffer at allocation
    SER_SLOTS = 0x40000000u,         // a context's values or words: caches point into its cells
    SER_IN_USE = 0x80000000u,        // cleared on a buffer left behind by a move
};

// Sizes and thresholds of the manager.
constexpr uint32_t NODE_FRAME_NODES = 10000;
constexpr uint32_t PAGE_SIZE = 4096;
constexpr uint32_t FIRST_SERIES_FRAME = 0x100000;  // 1 MiB
constexpr uint32_t BIG_SERIES_THRESHOLD = 0x200000;  // also the largest frame size
constexpr uint32_t MIN_FRAME_FREE = 52428;         // 0xCCCC
constexpr uint32_t BUFFER_OVERHEAD = 24;           // header and spare word

namespace node {
// The node table: frames of NODE_FRAME_NODES slots, each slot the address of a
// buffer header. Node n (n >= 1) lives in frame (n - 1) / NODE_FRAME_NODES.
constexpr uint32_t MAX_NODE_FRAMES = 1u << 16;
extern SeriesBuffer** frame_slots[MAX_NODE_FRAMES];

// Every slot is mirrored in one flat table indexed by the node itself, so
// that finding a buffer, the commonest thing the evaluator does, is one load.
// The table grows (and may move) when a node frame is made; set() writes both.
extern SeriesBuffer** flat;

inline SeriesBuffer* slot(Node n) {
    uint32_t i = n - 1;
    return frame_slots[i / NODE_FRAME_NODES][i % NODE_FRAME_NODES];
}
inline SeriesBuffer* buffer(Node n) { return flat[n]; }
// The same, always in line: for the lookups of a function call's path
// (a context's cell, the code's buffer, a form's check after code ran),
// which the compiler otherwise calls out of line from its largest functions.
[[gnu::always_inline]] inline SeriesBuffer* buffer_in_line(Node n) { return flat[n]; }
// The epoch: counts the changes of a node's buffer that a pointer into it
// may outlive (a growth that moves a buffer of cells or pointers, the
// collector's moves, a node freed), and every change of code that the
// compiled programs assume unchanged (code_changed): a block that ran as
// code changing its cells or extent (series::unprepare), a store over a
// word's callable or op! (context::note_store). A pointer into a buffer
// found while the count stays the same still points into that buffer, and
// whatever a program checked at that count still holds. Writers that change
// nothing of that kind (an integer stored over an integer, a block that
// never ran) do not count, or loops that assign would never keep a program.
extern uint64_t epoch;
inline void code_changed() { epoch++; }
// Counts the blocks read by a compiled program (SER_COMPILED) that changed
// or moved since: a mark set again by a later compile looks like one never
// cleared, so a program made before such a change cannot trust its marks.
inline uint64_t compiled_changes = 1;
// Writes a slot without counting: for a node taken from the free list or
// given its first buffer, which no pointer can point into yet (a node is
// freed, and counted, only by a collection).
inline void set_fresh(Node n, SeriesBuffer* b) {
    uint32_t i = n - 1;
    frame_slots[i / NODE_FRAME_NODES][i % NODE_FRAME_NODES] = b;
    flat[n] = b;
}
inline void set(Node n, SeriesBuffer* b) {
    epoch++;
    set_fresh(n, b);
}
// A growth's move of a buffer whose flags were these: counted for a context's
// values or words (SER_SLOTS) and for code (its marks) only. The pointers
// that outlive a safe point under the epoch's watch (the compiled programs
// and PARSE's rules forms) point into those alone; a data block's or a
// string's move, which a block or text built in a loop makes at every
// turn, changes nothing they assume.
inline void set_moved(Node n, SeriesBuffer* b, uint32_t flags) {
    if (flags & (SER_SLOTS | SER_RAN | SER_RULES | SER_COMPILED)) epoch++;
    if (flags & SER_COMPILED) compiled_changes++;
    set_fresh(n, b);
}

Node take();
void release(Node n);
// One past the highest node ever taken.
Node high_mark();
// Releases the nodes whose bits are set (bit k of word w is node 64w + k),
// the highest first: each frame's free chain then hands out its lowest
// nodes first.
void release_descending(const uint64_t* bits, uint32_t words);
}  // namespace node

namespace series {

inline uint8_t* data(SeriesBuffer* b) { return reinterpret_cast<uint8_t*>(b) + sizeof(SeriesBuffer); }
inline const uint8_t* head_ptr(const SeriesBuffer* b) {
    return reinterpret_cast<const uint8_t*>(b) + sizeof(SeriesBuffer) + b->head;
}
// The bytes from the head, to write them: as writable_cells (below), for the
// code that works on units of any size.
inline uint8_t* writable_bytes(SeriesBuffer* b);
inline uint8_t* tail_ptr(SeriesBuffer* b) { return data(b) + b->tail; }
// An insert's position that is the series' tail: an append (a block's cells
// or a string's bytes made in room, block::append_all_in_room and
// string::text_into_room).
constexpr uint32_t AT_TAIL = UINT32_MAX;
inline uint32_t unit(const SeriesBuffer* b) { return b->flags & SER_UNIT_MASK; }
// The shift of each unit size (1, 2, 4, 8, 16; anything else counts as 1).
constexpr uint8_t UNIT_SHIFTS[32] = {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                                     4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline uint32_t unit_shift(const SeriesBuffer* b) { return UNIT_SHIFTS[unit(b)]; }
// Length in units from the buffer head to its tail.
inline uint32_t length(const SeriesBuffer* b) { return (b->tail - b->head) >> unit_shift(b); }
// Bytes free after the tail.
inline uint32_t room(const SeriesBuffer* b) { return b->size - b->tail; }
// Cells are read through cells() and written through writable_cells(),
// the one way to write the cells of a buffer that a block value may name:
// it drops the marks that say the compiled programs that read the block
// (interpreter/compiled.h) and PARSE's form of it as rules still hold. A
// writer that reaches cells any other way is a compile error, so none is
// missed. record_cells() is for the runtime's own records, which no block
// value ever names (a context's frame, words and values, the symbol table,
// a callable's extra block), and for the collector, which rewrites node
// handles without changing what a block says.
constexpr uint32_t SER_CODE_MARKS = SER_RAN | SER_RULES | SER_COMPILED;
// The one home of "the cells of this buffer are about to change": a buffer
// the collector froze (it skips walking it while it stays unwritten) is
// thawed, to be walked again at every collection until the next full one.
// Every accessor that hands out writable cells calls it.
// thaw_frozen (kernel/collector.cpp) flips the flags and adds the buffer to
// the collector's remembered list, which its minor collections walk.
void thaw_frozen(SeriesBuffer* b);
inline void thaw(SeriesBuffer* b) {
    if (b->flags & SER_FROZEN) [[unlikely]] thaw_frozen(b);
}
// Only a buffer that ran as code counts: data blocks are written freely.
inline void unprepare(SeriesBuffer* b) {
    if (b->flags & (SER_CODE_MARKS | SER_FROZEN)) [[unlikely]] {
        thaw(b);
        if (!(b->flags & SER_CODE_MARKS)) return;
        if (b->flags & SER_COMPILED) node::compiled_changes++;
        b->flags &= ~SER_CODE_MARKS;
        node::code_changed();
    }
}
inline const Cell* cells(const SeriesBuffer* b) {
    return reinterpret_cast<const Cell*>(reinterpret_cast<const uint8_t*>(b) + sizeof(SeriesBuffer) + b->head);
}
inline uint8_t* writable_bytes(SeriesBuffer* b) {
    unprepare(b);
    return data(b) + b->head;
}
inline Cell* writable_cells(SeriesBuffer* b) { return reinterpret_cast<Cell*>(writable_bytes(b)); }
inline Cell* record_cells(SeriesBuffer* b) {
    thaw(b);
    return reinterpret_cast<Cell*>(data(b) + b->head);
}
// The cells as the collector reads them while it marks: nothing is written.
inline Cell* marking_cells(SeriesBuffer* b) { return reinterpret_cast<Cell*>(data(b) + b->head); }
// The cells of a path whose field word a walk binds in place to the object
// it reached (the word keeps its symbol, as the object's eval-path binds
// it): the marks stay, as nothing takes that binding on trust (a field's
// cache compares the path's cells, a program's record the object).
inline Cell* binding_cells(SeriesBuffer* b) {
    thaw(b);
    return reinterpret_cast<Cell*>(data(b) + b->head);
}
// The bytes from the head of a series that holds no cells (a string, a
// binary, a vector, a bitset) or of one of the runtime's records.
inline uint8_t* raw_bytes(SeriesBuffer* b) { return data(b) + b->head; }

// Allocation. head_offset is a byte offset for head and tail inside the data
// area, or -1 for the middle of it.
SeriesBuffer* alloc_buffer(uint32_t units, uint32_t unit, int32_t head_offset);
Node alloc(uint32_t units, uint32_t unit, int32_t head_offset);
Node new_fixed(uint32_t bytes, uint32_t unit_flags, int32_t head_offset);
Node new_cells(uint32_t cells);
// new_cells where the frames at hand have the room (a node free in the
// current node frame, the bytes in the current series frame): such an
// allocation takes no pages, so it cannot be refused; else 0, nothing done.
Node new_cells_at_hand(uint32_t cells);
Node new_cells_unset(uint32_t cells);
Node new_bytes(uint32_t bytes);
Node new_units(uint32_t units, uint32_t unit);
Node new_filled(uint32_t bytes, uint8_t fill);
void set_flags(Node n, uint32_t bits);

// Growth. A size of 0 means twice the old size. The old buffer is left behind not
// in use; the node now names the new buffer. A used part larger than the new
// size is cut to it.
SeriesBuffer* expand(SeriesBuffer* b, uint32_t new_size);
// expand to new_size (not 0) where the current series frame has the room
// (no frame taken, no collection asked for, nothing that can fail): null,
// nothing done, where it has not.
SeriesBuffer* expand_at_hand(SeriesBuffer* b, uint32_t new_size);
Node copy_buffer(SeriesBuffer* b);
Node copy_part(Node n, uint32_t byte_offset, uint32_t units);

// A new cell at the tail (header unset, payload left as it was), doubling the
// buffer when it is full. The buffer may move: fetch it again through its node.
inline Cell* append_slot(SeriesBuffer* b) {
    if (room(b) < sizeof(Cell)) b = expand(b, 0);
    unprepare(b);
    Cell* c = reinterpret_cast<Cell*>(tail_ptr(b));
    c->header = T_UNSET;
    b->tail += sizeof(Cell);
    return c;
}
// Moves the tail forward by bytes and answers the old tail (in the buffer that
// holds the series afterwards), growing the buffer when needed.
uint8_t* reserve(SeriesBuffer* b, uint32_t bytes);

}  // namespace series

namespace block {
// Appends a cell to the buffer of a block value.
Cell* append_slot(const Cell* block_value);
}

struct NodeFrame;
struct SeriesFrame;
struct BigSeries;

namespace memory {

// The largest data area of one buffer; head and tail offsets stay well inside
// 32 bits and sizes never wrap when doubled.
constexpr uint64_t MAX_DATA = 0x7FFFFFF0u;

// The manager's record; exposed for the collector and the statistics.
struct Record {
    uint64_t total;                // bytes taken from the OS (frames and big series)
    uint32_t first_frame_size;     // 0x100000
    uint32_t next_frame_size;      // size for the next series frame
    uint32_t threshold;            // big-series threshold and largest frame size
    uint64_t total_collected;      // total as the last collection left it
    uint64_t node_bytes;           // of total, the node frames'
    uint64_t node_collected;       // node_bytes as the last collection left it
    bool ready;                    // init has run
    uint32_t cycle;                // collections so far, counted by the collector
    uint32_t settled;              // the collector's stamp of the collection that set the
                                   // generation flags of this heap's buffers; 0 for none
    NodeFrame* first_node_frame;   // node frames in creation order
    NodeFrame* last_node_frame;
    NodeFrame* current_node_frame;
    SeriesFrame* first_series_frame;  // series frames in address order
    SeriesFrame* last_series_frame;
    SeriesFrame* current_series_frame;
    BigSeries* first_big;          // big series, newest first
};
extern Record record;

// A collection asked for: set when an allocation finds no room (see
// note_growth), cleared by the collection. Kept in the attention word, which
// the evaluator's safe points test.
inline bool is_collect_requested() { return attention::has(attention::COLLECT_REQUESTED); }
inline void request_collection() { attention::set(attention::COLLECT_REQUESTED); }
inline void clear_collect_request() { attention::clear(attention::COLLECT_REQUESTED); }

// Sets the record; a second call while the manager is in use changes nothing.
void init();
// Called when the heap grows (a new series frame, a big series): asks for a
// collection once it has grown by half of what the last collection left, and
// by at least the largest frame. A collection costs as much as the live heap,
// so asking at every fixed amount of growth would make building large data
// quadratic.
void note_growth();
// Makes the first node frame and the first series frame (called by boot after
// the datatypes are registered); frames already made are kept.
void make_first_frames();
// Gives every node frame, series frame and big series back; init may run again.
void free_all();

// Start-up from a carried heap (console/boot_made.h) lays runs of buffers,
// each as a frame holds it (header, data area, spare word; the header naming
// its node), in ascending node order. mark is one past the last node
// start-up made before; those the runs skip died while the library loaded
// and are freed. A run is shorter than the largest frame.
// The buffers start-up made before lie at the start of the first frame and
// die there, each replaced by its carried copy or freed: the runs are laid
// over them (begin_placing), and a buffer in that stretch is never written
// again; one outside it (a big series) is left behind as a move leaves one.
struct Placing {
    Node mark;
    Node next;  // the next node a run may name
    uint8_t* over_from = nullptr;  // the stretch of start-up's buffers the runs are laid over
    uint8_t* over_to = nullptr;
};
// Takes the first frame back to its start when start-up's buffers are all in
// it, so that the runs are laid over them instead of after them.
void begin_placing(Placing* placing);
// Where a run of that length goes, carved whole from one frame; null when
// no run is so long (the image is refused). The caller fills it: bytes
// copied, and zero stretches by clear_placed.
uint8_t* carve_run(uint32_t length);
// Zeroes a stretch of a run where the frame may hold other bytes: over the
// buffers start-up made before, or anywhere when the runs are not laid over
// them. Past those, a frame at start-up holds the zeroes of fresh pages.
void clear_placed(const Placing* placing, uint8_t* at, uint32_t length);
// Gives each buffer of the filled run its node; false when the run does not
// hold buffers so laid (the image is refused).
bool place_run(uint8_t* to, uint32_t length, Placing* placing);
// Frees the nodes of start-up's past the last run's, and clears what the
// runs did not cover of the stretch laid over, as a fresh frame is.
void end_placing(Placing* placing);

// The reserve: address space held back, never touched, while the system
// gives memory. A refusal of pages (or of a block of the C heap) gives it
// back before no-memory is raised, so that the error can be built, caught
// and reported, and the program can go on to drop what it holds. It is held
// from the first frames on and taken again after each collection while it
// is not held.
constexpr size_t RESERVE_BYTES = size_t(16) << 20;
void hold_reserve();
// Gives the reserve back and asks for a collection (which takes it again when
// it can); false when it was not held.
bool release_reserve();
bool holds_reserve();

}  // namespace memory

}  // namespace zel
