// series!: navigation, element access and the shared modifying actions of
// every series type, on units of any size.
#include "core/series.h"

#include <algorithm>
#include <cstring>

#include "core/block.h"
#include "core/datatype.h"
#include "core/dispatch.h"
#include "core/hashtable.h"
#include "core/murmur.h"
#include "core/ownership.h"
#include "kernel/raise.h"
#include "core/random.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/support.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/word.h"
#include "core/error.h"
#include "kernel/collector.h"
#include "kernel/temp_roots.h"

namespace zel {
namespace series {

namespace {

// The answer of copy and take; callers copy it at once.
Cell answer;
// take's reusable buffer for one unit (at most a cell), outside the frames.
Node carrier;

// Registered with the collector by init. Nothing but this module refers to the carrier between
// takes, so without this hook a collection could free it. It is 0 until the first take that uses
// it.
void mark_carrier() {
    if (carrier) collector::keep(&carrier);
}

// log2 of the unit size. Unit indexes are shifted by it to get byte offsets: with 4-byte text,
// unit 3 lies at byte 12.
uint32_t shift_of(const Cell* s) { return unit_shift(buffer_of(s)); }
bool is_cells(const Cell* s) { return unit(buffer_of(s)) == 16; }
// A hash! keeps its table's node in the series extra. Every other type answers 0, so callers skip
// the table upkeep for them.
Node hash_of(const Cell* s) { return cell::type(s) == T_HASH ? cell::series_extra(s) : 0; }

// Clamps to [0, length]: with a length of 5, -3 gives 0 and 9 gives 5.
int32_t clamp(int64_t i, uint32_t length) {
    return int32_t(std::clamp<int64_t>(i, 0, length));
}

// A new value of the series' type over a node, index 0 (a vector! keeps its
// element type).
const Cell* answer_for(const Cell* s, Node n) {
    // Writes into the module's single answer cell, so the previous copy or take result is
    // overwritten.
    cell::make_series(&answer, cell::type(s), n);
    if (cell::type(s) == T_VECTOR) cell::set_series_extra(&answer, cell::series_extra(s));
    return &answer;
}

// Moves the units after [start, start + count) down over them.
void close_units(const Cell* s, uint32_t start, uint32_t count) {
    // Does nothing when start is at or past the length, and trims count to what is left. With
    // length 10, start 8 and count 5, it removes 2 units and moves 0 bytes.
    SeriesBuffer* b = buffer_of(s);
    uint32_t sh = unit_shift(b), len = length(b);
    if (start >= len) return;
    count = std::min(count, len - start);
    uint8_t* h = writable_bytes(b);
    std::memmove(h + (start << sh), h + ((start + count) << sh), (len - start - count) << sh);
    // tail is a byte offset, so the unit count is shifted before it is subtracted.
    b->tail -= count << sh;
    if (Node t = hash_of(s)) hashtable::remove_range(t, start, count);
}

// ---- element access -------------------------------------------------------------

// The unit at an absolute position as a value: the cell itself for cell
// series, the vector's element, the byte of a binary!, else the character.
const Cell* element_at(const Cell* s, uint32_t position) {
    // The scalar and element cells are static, so each call overwrites the cell the last call
    // answered. Callers must copy the value before they read another element. Cell series answer a
    // pointer into the buffer itself.
    static Cell scalar;
    SeriesBuffer* b = buffer_of(s);
    if (unit(b) == 16) return series::cells(b) + position;
    switch (cell::type(s)) {
    case T_VECTOR: {
        static Cell element;
        vector_elements.load(&element, head_ptr(b) + (position << unit_shift(b)), cell::series_extra(s), unit(b));
        return &element;
    }
    // A binary! byte is answered as an integer! from 0 to 255.
    case T_BINARY: cell::make_integer(&scalar, head_ptr(b)[position]); return &scalar;
    default: cell::make_char(&scalar, string::char_at(s, position)); return &scalar;
    }
}

// Checks that the value can be stored in the series; raises invalid-arg.
void check_storable(const Cell* s, const Cell* value) {
    // Raises before anything is written or announced. A vector! takes only its own element type,
    // held in the series extra. A binary! relies on byte_of to raise. Cell series take anything,
    // and the strings take only char!.
    uint32_t t = cell::type(value);
    bool ok;
    switch (cell::type(s)) {
    case T_VECTOR: ok = t == cell::series_extra(s); break;
    case T_BINARY: byte_of(value); return;
    default: ok = is_cells(s) || t == T_CHAR;
    }
    if (!ok) error::raise(Err::script_invalid_arg, value);
}

void store_at(const Cell* s, uint32_t position, const Cell* value) {
    SeriesBuffer* b = buffer_of(s);
    // For a hash!, the old cell is deleted from the table before it is overwritten, because the
    // delete has to find the old value. The new value is then entered at the same position.
    if (unit(b) == 16) {
        Cell* c = series::writable_cells(b) + position;
        Node t = hash_of(s);
        if (t) hashtable::delete_(t, c);
        *c = *value;
        if (t) hashtable::put_value(t, c);
        return;
    }
    uint8_t* p = writable_bytes(b) + (position << unit_shift(b));
    switch (cell::type(s)) {
    case T_VECTOR: vector_elements.write(p, value, unit(b)); break;
    case T_BINARY: *p = byte_of(value); break;
    default: string::poke_char(b, position, cell::get_char(value));
    }
}

// pick and poke: the absolute position of n from the index (n > 0 counts
// from 1, n < 0 backwards), or -1 when there is none.
int64_t pick_position(const Cell* s, int32_t n) {
    // Worked example with the index at 2: n = 1 gives 2, n = 3 gives 4 and n = -1 gives 1. n = 0,
    // a position before the head, or one at or past the tail answers -1.
    int64_t p = int64_t(cell::series_index(s)) + n - (n > 0 ? 1 : 0);
    if (n == 0 || p < 0 || p >= int64_t(buffer_length(s))) return -1;
    return p;
}

// Swaps two records of bytes, keeping a hash! table in step.
void swap_records(const Cell* s, uint32_t a, uint32_t b, uint32_t size) {
    // a and b are unit positions and size is a count of units. A hash! has the entries of both
    // records removed before the swap and put back after it, so they hold the new positions. The
    // records must not overlap, because swap_ranges assumes they don't. reverse keeps this by
    // stepping by whole records.
    SeriesBuffer* buf = buffer_of(s);
    uint32_t sh = unit_shift(buf);
    uint8_t* h = writable_bytes(buf);
    Node t = hash_of(s);
    const Cell* cells = series::cells(buf);
    if (t) {
        for (uint32_t i = 0; i < size; i++) {
            hashtable::delete_(t, cells + a + i);
            hashtable::delete_(t, cells + b + i);
        }
    }
    std::swap_ranges(h + (a << sh), h + ((a + size) << sh), h + (b << sh));
    if (t) {
        for (uint32_t i = 0; i < size; i++) {
            hashtable::put_value(t, cells + a + i);
            hashtable::put_value(t, cells + b + i);
        }
    }
}

}  // namespace

// ---- support ------------------------------------------------------------------

ElementCodec vector_elements;

// Raises for any other type and for values out of range: -1 stores 255, while 256 or a char! above
// 255 raises invalid-arg.
uint8_t byte_of(const Cell* value) {
    switch (cell::type(value)) {
    case T_INTEGER: {
        int32_t v = cell::get_int(value);
        if (v >= -128 && v <= 255) return uint8_t(v);
        break;
    }
    case T_CHAR:
        if (cell::get_char(value) <= 255) return uint8_t(cell::get_char(value));
        break;
    }
    error::raise(Err::script_invalid_arg, value);
}

bool is_at_tail(const Cell* s) {
    // The comparison is done in 64 bits so that it holds whatever the index value.
    return int64_t(cell::series_index(s)) >= int64_t(buffer_length(s));
}

bool step(Cell* s, int32_t n) {
    // With length 5 and the index at 4, n = 3 gives 7, which is past the tail. The index stays 4
    // and the call answers false.
    int64_t len = buffer_length(s), i = int64_t(cell::series_index(s)) + n;
    if (i <= len) cell::set_series_index(s, uint32_t(i));
    return int64_t(cell::series_index(s)) >= len;
}

// at counts from 1, so a positive offset is lowered by one. From index 0, at 3 gives 2 while skip
// 3 gives 3. Zero and negative offsets are not adjusted: from index 4, at -1 gives 3. The result
// is clamped to [0, length].
int32_t at_offset(bool at) {
    Cell* s = stack::arg(0);
    const Cell* offset = stack::arg(1);
    if (cell::type(offset) != T_INTEGER) error::raise(Err::script_invalid_arg, offset);
    int64_t n = cell::get_int(offset);
    if (at && n > 0) n--;
    return clamp(int64_t(cell::series_index(s)) + n, buffer_length(s));
}

uint32_t get_length(Cell* s, bool absolute) {
    uint32_t len = buffer_length(s);
    int64_t start = absolute ? 0 : std::max(cell::series_index(s), 0);
    // With length 5 and the index at 7, the index is moved back to 5 and 0 is answered, so later
    // writes never start past the tail.
    if (start > len) {
        cell::set_series_index(s, len);
        return 0;
    }
    return len - uint32_t(start);
}

int32_t part_count(const Cell* s, const Cell* part) {
    if (cell::type(part) == T_INTEGER) return cell::get_int(part);
    if (cell::type(part) != cell::type(s) || cell::series_node(part) != cell::series_node(s))
        error::raise_bad_refine("part", part);
    // With the series at index 2 and the part at index 5, the count is 3. A part before the series
    // gives a negative count, which each caller handles in its own way.
    return int32_t(int64_t(cell::series_index(part)) - cell::series_index(s));
}

bool announce(const Cell* s, const Cell* action, const Cell* new_value, int32_t index, int32_t part) {
    // Only buffers flagged SER_OWNED notify an owner. Callers make the present-tense announcement
    // before the change and, when this answers true, the past-tense one after it.
    if (!(buffer_of(s)->flags & SER_OWNED)) return false;
    bool owned = ownership::notify(s, action, new_value ? new_value : &statics::none_cell, index, part);
    // The owner's handler may have run the block as code, preparing it again
    // before the write that follows.
    unprepare(buffer_of(s));
    return owned;
}

// ---- navigation -----------------------------------------------------------------

void head() { cell::set_series_index(stack::arg(0), 0); }
// Moves the index to the length in units, just past the last unit.
void tail() { cell::set_series_index(stack::arg(0), buffer_length(stack::arg(0))); }
// step leaves the index where it is when the new position would lie past the tail.
void next() { step(stack::arg(0), 1); }
// The index never goes below 0.
void back() {
    Cell* s = stack::arg(0);
    if (cell::series_index(s) > 0) cell::set_series_index(s, cell::series_index(s) - 1);
}
void at() { cell::set_series_index(stack::arg(0), uint32_t(at_offset(true))); }
void skip() { cell::set_series_index(stack::arg(0), uint32_t(at_offset(false))); }
// These write their answer into argument 0, which is also the result slot of the frame.
void is_head() { cell::make_logic(stack::arg(0), cell::series_index(stack::arg(0)) == 0); }
void is_tail() { cell::make_logic(stack::arg(0), is_at_tail(stack::arg(0))); }
// Answers the index from 1: index 0 answers 1.
void is_index() { cell::make_integer(stack::arg(0), cell::series_index(stack::arg(0)) + 1); }
// Relative to the index. An index past the tail is moved to the tail and 0 is answered.
int32_t is_length(Cell* s) { return int32_t(get_length(s, false)); }

// ---- elements -------------------------------------------------------------------

const Cell* pick(Cell* s, int32_t n, Cell*) {
    int64_t p = pick_position(s, n);
    // Positions outside the series answer none rather than raising.
    return p < 0 ? &statics::none_cell : element_at(s, uint32_t(p));
}

const Cell* poke(Cell* s, int32_t n, Cell*, Cell* value) {
    // An out-of-range n raises out-of-range carrying n, and storability is checked before the
    // owner is told. So a write that fails is never announced.
    int64_t p = pick_position(s, n);
    if (p < 0) {
        Cell index;
        cell::make_integer(&index, n);
        error::raise(Err::script_out_of_range, &index);
    }
    check_storable(s, value);
    bool owned = announce(s, words::word(words::W_poke), value, int32_t(p), 1);
    // The owner's handler may have shortened the series.
    if (p < int64_t(buffer_length(s))) store_at(s, uint32_t(p), value);
    if (owned) announce(s, words::word(words::W_poked), value, int32_t(p), 1);
    return value;
}

// Answers -1 unless all of these hold: the series is a block or paren, the index is an integer!,
// the type's poke is still this one, and the buffer has no owner and no code marks. Even then, an
// index out of range answers -1.
int64_t quiet_poke_position(const Cell* s, const Cell* index) {
    const uint32_t t = cell::type(s);
    if ((t != T_BLOCK && t != T_PAREN) || cell::type(index) != T_INTEGER || types::row(t).poke != &poke ||
        (buffer_of(s)->flags & (SER_OWNED | SER_CODE_MARKS)))
        return -1;
    return pick_position(s, cell::get_int(index));
}

// Makes no checks and no announcement. It relies on the position having come from
// quiet_poke_position.
void poke_at(const Cell* s, uint32_t position, const Cell* value) { store_at(s, position, value); }

// ---- removing -------------------------------------------------------------------

const Cell* clear(Cell* s) {
    uint32_t len = buffer_length(s);
    int32_t start = std::max(cell::series_index(s), 0);
    // An index at or past the tail leaves nothing to clear, and the series is answered unchanged.
    if (int64_t(start) >= len) return s;
    uint32_t count = len - uint32_t(start);
    bool owned = announce(s, words::word(words::W_clear), nullptr, start, int32_t(count));
    SeriesBuffer* b = buffer_of(s);
    // The check is made again because the owner's handler may have shortened the buffer below
    // start.
    if (uint32_t(start) < length(b)) {
        if (Node t = hash_of(s)) hashtable::remove_range(t, uint32_t(start), length(b) - uint32_t(start));
        unprepare(b);
        // Cuts the buffer at start by moving its byte tail, after the hash! entries of the cut
        // range are dropped.
        b->tail = b->head + (uint32_t(start) << unit_shift(b));
    }
    if (owned) announce(s, words::word(words::W_cleared), nullptr, start, int32_t(count));
    return s;
}

const Cell* remove(Cell* s, Cell* part, Cell* key) {
    int32_t count = part ? part_count(s, part) : 1;
    if (count < 1) return s;
    Cell at = *s;
    // With a key, the removal starts at the key that was found, and the count grows by one. So the
    // key goes together with the count of units after it: by default the key and one value. The
    // answer is positioned at the key, and none is answered when the key is missing.
    if (key) {
        const Cell* found = actions::find_dispatch(s, key, nullptr, false, true, false, false, nullptr,
                                                   nullptr, false, false, false, false);
        if (cell::type(found) == T_NONE) return &statics::none_cell;
        at = *found;
        count++;
    }
    uint32_t len = buffer_length(&at);
    int32_t start = std::max(cell::series_index(&at), 0);
    if (int64_t(start) < len) {
        // Trimmed to what is left: with length 6, start 4 and count 5, two units go.
        count = int32_t(std::min<int64_t>(count, len - uint32_t(start)));
        bool owned = announce(&at, words::keyword(words::K_remove), nullptr, start, count);
        close_units(&at, uint32_t(start), uint32_t(count));
        if (owned) announce(&at, words::word(words::W_removed), nullptr, start, count);
    }
    *s = at;
    return s;
}

const Cell* reverse(Cell* s, Cell* part, Cell* skip) {
    if (is_at_tail(s)) return s;
    // By default the count runs from the index to the tail; a /part may ask for more, and it is
    // trimmed below.
    int64_t count = part ? part_count(s, part) : int64_t(get_length(s, false));
    if (count < 1) return s;
    uint32_t start = uint32_t(std::max(cell::series_index(s), 0));
    count = std::min<int64_t>(count, buffer_length(s) - start);
    int64_t size = 1;
    if (skip) {
        if (cell::type(skip) != T_INTEGER) error::raise_bad_refine("skip", skip);
        // A size equal to the count is one whole record, so nothing moves. A size below 1 raises
        // out-of-range. A count smaller than the size, or one that is not a multiple of it, raises
        // invalid-refine naming skip.
        size = cell::get_int(skip);
        if (size == count) return s;
        if (size < 1) error::raise(Err::script_out_of_range, skip);
        if (count < size || count % size) error::raise_bad_refine("skip", skip);
    }
    bool owned = announce(s, words::word(words::W_reverse), nullptr, int32_t(start), int32_t(count));
    // The count is trimmed again after the handler runs and rounded down to whole records.
    count = std::min<int64_t>(count, int64_t(buffer_length(s)) - start);
    count -= count % size;
    // Swaps records from both ends inward. With start 0, count 6 and size 2, it swaps the records
    // at 0 and 4; then lo and hi meet at 2 and the loop stops.
    for (int64_t lo = start, hi = start + count - size; lo < hi; lo += size, hi -= size)
        swap_records(s, uint32_t(lo), uint32_t(hi), uint32_t(size));
    if (owned) announce(s, words::word(words::W_reversed), nullptr, int32_t(start), int32_t(count));
    return s;
}

// ---- copy and take --------------------------------------------------------------

const Cell* copy(Cell* s, Cell* part, bool, Cell*) {
    uint32_t len = buffer_length(s);
    int64_t index = cell::series_index(s);
    // By default the copy runs from the index to the tail, and it is empty when the index lies
    // past the tail.
    int64_t start = index, count = std::max<int64_t>(int64_t(len) - index, 0);
    if (part) {
        if (cell::type(part) == T_PAIR) {
            int64_t x = cell::pair_x(part), y = cell::pair_y(part);
            // A pair part is read like at, from 1. With the index at 0, 2x5 copies from position 1
            // for 3 units. A y below x copies nothing.
            start = std::max<int64_t>(index + x - (x < 0 ? 0 : 1), 0);
            count = y < x ? 0 : y - x;
        } else {
            count = part_count(s, part);
        }
    }
    // A negative count copies the units just before the start. From index 5, -2 copies positions 3
    // and 4. From index 1, -3 would start at -2, so the copy starts at 0 and takes the single unit
    // before the index.
    if (count < 0) {
        start += count;
        count = -count;
        if (start < 0) {
            start = 0;
            count = index;
        }
    }
    if (start > len) start = len, count = 0;
    if (start + count > len) count = len - start;
    // copy_part takes a byte offset but a unit count.
    Node n = copy_part(cell::series_node(s), uint32_t(start) << shift_of(s), uint32_t(count));
    const Cell* result = answer_for(s, n);
    // The copy keeps the new-line marker of the source value.
    answer.header |= s->header & HDR_NEW_LINE;
    return result;
}

const Cell* take_units(Cell* s, Cell* part, bool last, bool use_carrier) {
    int64_t avail = get_length(s, false);
    // Answers none when nothing lies between the index and the tail.
    if (avail < 1) return &statics::none_cell;
    int64_t index = cell::series_index(s), count = 1;
    bool before = false;
    if (part) {
        int64_t d;
        if (cell::type(part) == T_INTEGER) {
            d = cell::get_int(part);
        } else {
            // A series part gives the absolute position p. Without /last, the units from the index
            // to p are taken; with /last, the units from p to the tail are taken. A p before the
            // index takes nothing.
            int64_t p = part_count(s, part) + index;
            d = p < index ? 0 : last ? index + avail - p : p - index;
        }
        // A negative integer takes units just before the index: from index 4, part -2 takes
        // positions 2 and 3. With /last, a negative part takes nothing.
        before = d < 0;
        if (before) avail = index;
        count = before ? (last ? 0 : -d) : d;
        count = std::min(count, avail);
    }
    uint32_t len = buffer_length(s);
    int64_t start = last ? len - count : before ? index - count : index;
    uint32_t sh = shift_of(s);
    bool carried = use_carrier && !part;
    // The carrier is made the first time a carried take needs it.
    if (carried && !carrier) carrier = new_fixed(16, 16, 0);
    bool owned = count > 0 && announce(s, words::word(words::W_take), nullptr, int32_t(start), int32_t(count));
    // The owner's handler may have shortened the series.
    count = std::clamp<int64_t>(count, 0, std::max<int64_t>(int64_t(buffer_length(s)) - start, 0));
    Node n;
    if (carried) {
        n = carrier;
        SeriesBuffer* c = node::buffer(n);
        // The carrier is reused: it takes the source's unit size and receives at most the one
        // unit, since carried takes have no /part.
        thaw(c);
        c->flags = (c->flags & ~SER_UNIT_MASK) | unit(buffer_of(s));
        if (count) std::memcpy(data(c), head_ptr(buffer_of(s)) + (start << sh), size_t(count) << sh);
        c->head = 0;
        c->tail = uint32_t(count) << sh;
    } else {
        n = copy_part(cell::series_node(s), uint32_t(start) << sh, uint32_t(count));
    }
    answer_for(s, n);
    // The result is held in a local, because making the hash table or running the handler may call
    // copy or take and overwrite answer.
    Cell taken = answer;
    // The units are removed only after they have been copied out, since removing them moves the
    // units that follow.
    if (count > 0) close_units(s, uint32_t(start), uint32_t(count));
    // The taken values are indexed before the owner's handler runs, and held
    // while it does: a collection in it would free them.
    if (cell::type(s) == T_HASH && part) cell::set_series_extra(&taken, hashtable::make(uint32_t(count), &taken, 0, 0));
    temp_roots::Hold hold(&taken);
    if (owned) announce(s, words::word(words::W_taken), nullptr, int32_t(start), int32_t(count));
    // Puts the result back in answer, which the handler may have overwritten.
    answer = taken;
    return &answer;
}

const Cell* take(Cell* s, Cell* part, bool, bool last) { return take_units(s, part, last, false); }

// ---- random ---------------------------------------------------------------------

// Seeds from the bytes at the position, picks one element, or shuffles the
// series from its position in place.
const Cell* random(Cell* s, bool seed, bool secure, bool only) {
    uint32_t len = get_length(s, false);
    // The index clamped to the tail, because get_length has already pulled an index past the tail
    // back to it.
    uint32_t start = buffer_length(s) - len;
    if (seed) {
        uint32_t sh = shift_of(s);
        // Hashes the bytes from the position to the tail into the seed and answers unset.
        random::seed(int32_t(hash::murmur3(head_ptr(buffer_of(s)) + (start << sh), int32_t(len << sh))));
        return &statics::unset_cell;
    }
    if (only) {
        if (len < 1) return &statics::none_cell;
        // The draw is used as an offset from 1: a draw of 1 picks the unit at the position.
        return element_at(s, start + uint32_t(random::in_range(secure, int32_t(len))) - 1);
    }
    bool owned = announce(s, words::word(words::W_random), nullptr, int32_t(start), int32_t(len));
    // The owner's handler may have shortened the series.
    uint32_t end = buffer_length(s);
    // Swaps each unit with one drawn from itself to the current end, so a draw of 1 leaves the
    // unit in place. The loop runs to the length read after the handler.
    for (uint32_t i = start; i < end; i++) {
        int32_t k = random::in_range(secure, int32_t(end - i));
        if (k > 1) swap_records(s, i, i + uint32_t(k) - 1, 1);
    }
    if (owned) announce(s, words::word(words::W_randomized), nullptr, int32_t(start), int32_t(len));
    return s;
}

// ---- move -----------------------------------------------------------------------

namespace {

// The error names the datatypes of both series.
[[noreturn]] void move_bad(const Cell* a, const Cell* b) {
    Cell ta, tb;
    cell::make_datatype(&ta, cell::type(a));
    cell::make_datatype(&tb, cell::type(b));
    error::raise(Err::script_move_bad, &ta, &tb);
}

// The argument number picks which argument the expect-arg error names.
void check_movable(const Cell* v, uint32_t argument) {
    if (types::is_series(cell::type(v))) return;
    Cell word = word::intern("move"), type, name = error::argument_word(argument);
    cell::make_datatype(&type, cell::type(v));
    error::raise(Err::script_expect_arg, &word, &type, &name);
}

// For these types the units must match exactly. Only text may move between different unit sizes,
// through string::move_chars.
bool is_packed(const Cell* v) {
    uint32_t t = cell::type(v);
    return t == T_BINARY || t == T_VECTOR || t == T_IMAGE;
}

// Opens count units at position of the series, growing its buffer to twice
// the needed size when full; answers the gap.
uint8_t* open_units(const Cell* s, uint32_t position, uint32_t count) {
    SeriesBuffer* b = buffer_of(s);
    uint32_t sh = unit_shift(b), used = b->tail - b->head;
    uint64_t need = uint64_t(used) + (uint64_t(count) << sh);
    // When the buffer is full it grows to twice the needed size, capped at 0x7FFFFFF0. expand may
    // give a new buffer, so b is taken from its answer.
    if (b->head + need > b->size) b = expand(b, uint32_t(std::min<uint64_t>(need * 2, 0x7FFFFFF0)));
    uint8_t* p = writable_bytes(b) + (position << sh);
    // Moves the bytes from the position to the tail up by the gap, so position must lie at or
    // before the tail.
    std::memmove(p + (count << sh), p, used - (position << sh));
    b->tail += count << sh;
    return p;
}

void move_between(const Cell* source, const Cell* target, uint32_t count) {
    uint32_t from = uint32_t(cell::series_index(source));
    // An insertion point past the target's tail is clamped to that tail.
    uint32_t to = std::min<uint32_t>(uint32_t(std::max(cell::series_index(target), 0)), buffer_length(target));
    uint32_t sh = shift_of(source);
    uint8_t* gap = open_units(target, to, count);
    // The units are copied into the target before close_units removes them from the source, which
    // also updates a hash! table of the source.
    std::memcpy(gap, head_ptr(buffer_of(source)) + (from << sh), count << sh);
    if (Node t = hash_of(target)) {
        hashtable::shift_positions(t, to, int32_t(count));
        for (uint32_t i = 0; i < count; i++) hashtable::put_value(t, block::cell_at(target, to + i));
    }
    close_units(source, from, count);
}

void move_within(const Cell* s, uint32_t from, uint32_t count, uint32_t to) {
    // A destination inside the moved range, or just after it, leaves the series as it is.
    if (to >= from && to <= from + count) return;
    uint8_t* h = writable_bytes(buffer_of(s));
    uint32_t sh = shift_of(s), lo = std::min(from, to), hi = std::max(from + count, to);
    // Worked example on [a b c d e f] with from 1, count 2 and to 5: the rotation of b c d e gives
    // [a d e b c f]. The moved units end just before to.
    if (to > from) std::rotate(h + (from << sh), h + ((from + count) << sh), h + (to << sh));
    else std::rotate(h + (to << sh), h + (from << sh), h + ((from + count) << sh));
    if (Node t = hash_of(s)) {
        // Every entry from lo to hi is removed and put back, because the rotation changed all
        // their positions.
        hashtable::remove_range(t, lo, hi - lo);
        hashtable::shift_positions(t, lo, int32_t(hi - lo));
        for (uint32_t i = lo; i < hi; i++) hashtable::put_value(t, block::cell_at(s, i));
    }
}

}  // namespace

const Cell* move(Cell* source, Cell* target, Cell* part) {
    check_movable(source, 0);
    check_movable(target, 1);
    // A source at its tail moves nothing, and the target is answered as it was.
    if (is_at_tail(source)) return target;
    int64_t count = 1;
    if (part) {
        if (cell::type(part) != T_INTEGER) error::raise_bad_refine("part", part);
        count = cell::get_int(part);
        if (count < 1) return target;
    }
    count = std::min<int64_t>(count, get_length(source, false));
    bool same = cell::series_node(source) == cell::series_node(target);
    if (!same) {
        // Between different buffers, the source and target must both hold cells or both not. When
        // either is packed, their units must also match; otherwise move-bad is raised.
        if (is_cells(source) != is_cells(target)) move_bad(source, target);
        if (unit(buffer_of(source)) != unit(buffer_of(target)) && (is_packed(source) || is_packed(target)))
            move_bad(source, target);
    }
    int32_t from = cell::series_index(source);
    // Only the source's owner is told. The count is trimmed again after the handler runs.
    bool owned = announce(source, words::word(words::W_move), nullptr, from, int32_t(count));
    count = std::min<int64_t>(count, get_length(source, false));
    if (same) {
        uint32_t to = std::min<uint32_t>(uint32_t(std::max(cell::series_index(target), 0)), buffer_length(target));
        move_within(source, uint32_t(from), uint32_t(count), to);
    } else if (unit(buffer_of(source)) == unit(buffer_of(target))) {
        move_between(source, target, uint32_t(count));
    } else {
        // Text of different unit sizes is handed over with a byte count taken in the source's
        // units.
        string::move_chars(source, target, uint32_t(count) << shift_of(source));
    }
    if (owned) announce(source, words::word(words::W_moved), nullptr, from, int32_t(count));
    return target;
}

// ---- ownership ----------------------------------------------------------------

const Cell* reflect(Cell* s, uint32_t field_symbol) {
    // owned is the only field: any other raises not-done. A series without an owner answers none.
    if (symbol::resolve(field_symbol) != symbol::resolve(words::symbol(words::S_owned)))
        error::raise(Err::internal_not_done);
    const Cell* owner = ownership::owner_of(cell::series_node(s));
    return owner ? owner : &statics::none_cell;
}

const Cell* modify(Cell* s, Cell* field, Cell* value, bool) {
    if (symbol::resolve(cell::word_symbol(field)) != symbol::resolve(words::symbol(words::S_owned)))
        error::raise(Err::internal_not_done);
    // none releases the owner. A block of two or more cells assigns its first cell as the owner
    // and its second as the word. Any other value changes nothing and is answered back.
    if (cell::type(value) == T_NONE) {
        ownership::release(s);
    } else if (cell::type(value) == T_BLOCK && block::get_length(value) >= 2) {
        Cell owner = *block::head_cell(value), word = block::head_cell(value)[1];
        ownership::assign(s, &owner, &word);
    }
    return value;
}

// ---- registration ---------------------------------------------------------------

void init() {
    // The collector hook is registered only on the first call, while the datatype row is
    // registered on every call.
    static bool registered;
    if (!registered) collector::register_(mark_carrier);
    registered = true;
    datatype::register_({.id = T_SERIES, .parent = 0, .name = "series!", .random = random,
                         .reflect = reflect, .at = at,
                         .back = back, .clear = clear, .copy = copy, .head = head, .is_head = is_head,
                         .is_index = is_index, .is_length = is_length, .move = move, .next = next,
                         .pick = pick, .poke = poke, .remove = remove, .reverse = reverse, .skip = skip,
                         .tail = tail, .is_tail = is_tail, .take = take, .modify = modify});
}

}  // namespace series
}  // namespace zel
