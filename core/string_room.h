// string!: a whole text appended into the room a string's buffer has, in
// line where a caller makes the append without the action's frame (the
// action's own path and a compiled body's append share it).
#pragma once
#include <algorithm>
#include <cstring>

#include "core/integer.h"
#include "core/string.h"
#include "core/type_groups.h"

namespace zel {
namespace string {

// n bytes, at least one word and at most two, as the first and the last
// word (which overlap when n is below two words).
template <class W>
inline void copy_ends(uint8_t* to, const uint8_t* from, size_t n) {
    W head, tail;
    std::memcpy(&head, from, sizeof(W));
    std::memcpy(&tail, from + n - sizeof(W), sizeof(W));
    std::memcpy(to, &head, sizeof(W));
    std::memcpy(to + n - sizeof(W), &tail, sizeof(W));
}

// The few bytes of a short text copied without a library call (most
// appended texts are a few characters); the ranges do not overlap.
[[gnu::always_inline]] inline void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copy_ends<uint64_t>(to, from, n);
    } else if (n >= 4) {
        copy_ends<uint32_t>(to, from, n);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// A whole text once (no /part, no /dup; a tag! is formed): what append
// copies straight to the tail of a string nothing watches.
[[gnu::always_inline]] inline bool is_whole_text(const Cell* value, int32_t part, int32_t dup) {
    return part < 0 && dup == 1 && types::is_any_string(value) && cell::type(value) != T_TAG;
}

// A string's buffer grown to reach need bytes of its data area, as an
// append grows it (twice its size at least), where the current series frame
// has the room: no frame taken, no collection asked for, nothing that can
// fail. Null, nothing done, where it has not (string_modify.cpp).
SeriesBuffer* room_at_hand(SeriesBuffer* b, uint64_t need);

// A buffer's room never grown (the action's own path grows out of line).
struct NoGrowth {
    SeriesBuffer* operator()(SeriesBuffer*, uint64_t) const { return nullptr; }
};
// The room grown at hand (room_at_hand).
struct GrowAtHand {
    SeriesBuffer* operator()(SeriesBuffer* b, uint64_t need) const { return room_at_hand(b, need); }
};

// b given the room for count more bytes at its tail: grown by grow where
// it lacks it (b then names the new buffer); false where it was not.
template <class Grow>
[[gnu::always_inline]] inline bool has_room(SeriesBuffer*& b, uint32_t count, Grow grow) {
    if (uint64_t(b->tail) + count <= b->size) [[likely]]
        return true;
    SeriesBuffer* grown = grow(b, uint64_t(b->tail) + count);
    if (!grown) return false;
    b = grown;
    return true;
}

// The common case inline: a text in a buffer of its own and of the target's
// unit, into room the buffer has. It is measured without writing its index
// back, and the rest (widening, growth, a source sharing the target's
// buffer) is left to append_whole_text, so that this path makes no call but
// the copy of a long text.
// With both units the same, the text is measured in bytes: no unit's shift
// is looked up. (b is the buffer of the target's node n; before(count)
// is asked first, and may refuse, where it has room for count bytes; grow
// may give it that room first, b then the grown buffer.) An insert's text
// goes at the byte offset at below the tail (series::AT_TAIL: an append), the
// bytes from there moved up first (inserted_at).

// count bytes of room made at the byte offset at of b's data (below its
// tail), the bytes from there to the tail moved up over it: where they go.
[[gnu::always_inline]] inline uint8_t* inserted_at(SeriesBuffer* b, uint32_t at, uint32_t count) {
    uint8_t* to = series::tail_ptr(b) - (b->tail - at);
    std::memmove(to + count, to, b->tail - at);
    return to;
}

template <class Before, class Grow = NoGrowth>
[[gnu::always_inline]] inline bool text_into_room(SeriesBuffer*& b, Node n, const Cell* value, Before before,
                                                  Grow grow = {}, uint32_t at_byte = series::AT_TAIL) {
    SeriesBuffer* sb = buffer_of(value);
    uint32_t unit = series::unit(b), bytes = sb->tail - sb->head;
    if (cell::series_node(value) == n || series::unit(sb) != unit) return false;
    int32_t i = cell::series_index(value);
    uint64_t from = i < 0 ? 0 : std::min(uint64_t(uint32_t(i)) * unit, uint64_t(bytes));
    uint32_t count = bytes - uint32_t(from);
    if (!has_room(b, count, grow)) return false;
    sb = buffer_of(value);  // (not moved by a growth: another node's)
    if (!before(count)) return false;
    uint8_t* at = at_byte == series::AT_TAIL ? series::tail_ptr(b) : inserted_at(b, at_byte, count);
    b->tail += count;
    copy_bytes(at, series::head_ptr(sb) + from, count);
    return true;
}

[[gnu::always_inline]] inline bool own_text(const Cell* target, const Cell* value) {
    return cell::series_node(value) != cell::series_node(target) &&
           series::unit(buffer_of(value)) == series::unit(buffer_of(target));
}

[[gnu::always_inline]] inline bool text_in_room(const Cell* target, const Cell* value) {
    SeriesBuffer* b = buffer_of(target);
    return text_into_room(b, cell::series_node(target), value, [](uint32_t) { return true; });
}

// append's integer value onto b, a string's buffer, where it has room:
// its decimal form (integer! forms so) written at the tail in line;
// before(count), grow and at_byte as text_into_room's.
template <class Before, class Grow = NoGrowth>
[[gnu::always_inline]] inline bool integer_into_room(SeriesBuffer*& b, int32_t value, Before before, Grow grow = {},
                                                     uint32_t at_byte = series::AT_TAIL) {
    char digits[12];
    const uint32_t length = integer::form_signed_into(value, digits), unit = series::unit(b);
    if (length > 11) __builtin_unreachable();
    const uint32_t count = length * unit;
    if (!has_room(b, count, grow) || !before(count)) return false;
    uint8_t* at = at_byte == series::AT_TAIL ? series::tail_ptr(b) : inserted_at(b, at_byte, count);
    b->tail += count;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(digits) + sizeof digits - length;
    if (unit == 1) copy_bytes(at, from, length);
    else
        for (uint32_t i = 0; i < length; i++) put_char(at + size_t(i) * unit, unit, from[i]);
    return true;
}

// append's whole text onto series, a string nothing watches, made where
// its buffer has room without growing or widening it: false, nothing
// done, for anything else (append_in_room out of line).
[[gnu::always_inline]] inline bool append_text_in_room(const Cell* series, const Cell* value) {
    return is_whole_text(value, -1, 1) && !(buffer_of(series)->flags & SER_OWNED) && text_in_room(series, value);
}

// What a string's buffer holds that a clear or an append in line may not
// pass by: an owner that watches it, code marks, the collector's freeze.
constexpr uint32_t TEXT_WATCHED = SER_OWNED | series::SER_CODE_MARKS | SER_FROZEN;

// The bytes from b's head to a character index of its string (a negative
// index at the head).
[[gnu::always_inline]] inline uint64_t index_bytes(const SeriesBuffer* b, int32_t index) {
    return uint64_t(uint32_t(std::max(index, 0))) << series::unit_shift(b);
}

// The tail of b, a string's buffer none of TEXT_WATCHED marks, moved back
// to the character index (a clear there); before(offset) is told first
// where it moves.
template <class Before>
[[gnu::always_inline]] inline void clear_at(SeriesBuffer* b, int32_t index, Before before) {
    const uint64_t at = index_bytes(b, index);
    if (at < b->tail - b->head) {
        before(b->head + uint32_t(at));
        b->tail = b->head + uint32_t(at);
    }
}

// clear of a string nothing watches (no owner, not frozen: no hash and
// nothing to unprepare, where series::clear would only move the tail
// back): the tail moved back to the string's index in line. False,
// nothing done, for any other.
[[gnu::always_inline]] inline bool clear_text_in_place(const Cell* series) {
    SeriesBuffer* b = buffer_of(series);
    if (b->flags & TEXT_WATCHED) return false;
    clear_at(b, cell::series_index(series), [](uint32_t) {});
    return true;
}

}  // namespace string
}  // namespace zel
