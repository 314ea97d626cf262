// A map's lookup of a string key of one-byte units at its walk's first
// bucket, in line where a call site takes it (a body's select or put), and
// the pieces of the table's text hashing and comparing it shares with
// hashtable.cpp. Nothing here allocates, raises or runs code.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/hashtable.h"
#include "core/murmur.h"
#include "kernel/casefold.h"
#include "kernel/memory.h"

namespace zel {
namespace hashtable {

// The part of a series value from its index (clamped to the tail) on.
struct Span {
    const uint8_t* p;
    uint32_t unit, count;
};

// The stamp of a table whose key hashes read what a collection moves
// (identity): stale after one, until rebuilt.
[[gnu::always_inline]] inline uint32_t current_stamp() { return memory::record.cycle + 1; }
[[gnu::always_inline]] inline bool is_stale(const Record* r) { return r->stamp && r->stamp != current_stamp(); }

[[gnu::always_inline]] inline const Cell* keys_of(const Record* r) { return series::cells(node::buffer(r->keys)); }

// Each character is one 32-bit block holding its code point, whatever the unit,
// folded to upper case as the text comparison folds it. Text of one-byte
// units, the commonest, is hashed in line by a leaf without a unit or case
// test a character; wider text out of line, where folding may call out.
[[gnu::always_inline]] inline uint32_t hash_narrow(const uint8_t* p, uint32_t count, bool case_sensitive) {
    uint32_t h = hash::seed;
    if (case_sensitive) {
        for (uint32_t i = 0; i < count; i++) h = hash::step(h, p[i]);
    } else {
        const uint32_t* upper = case_::upper_low.data();
        for (uint32_t i = 0; i < count; i++) h = hash::step(h, upper[p[i]]);
    }
    return hash::finish(h, 0, 0, count * 4);
}

// Equal-length text of one-byte units: the bytes compared as they stand,
// folded only where they differ. A short text's bytes are compared in line
// (a key, a word's spelling): from four to eight as two words of four that
// overlap, fewer one by one; a longer text's by memcmp.
[[gnu::always_inline]] inline bool same_narrow(const uint8_t* x, const uint8_t* y, uint32_t count,
                                               bool case_sensitive) {
    if (case_sensitive) {
        if (count > 8) return std::memcmp(x, y, count) == 0;
        if (count >= 4) {
            uint32_t a, b, c, d;
            std::memcpy(&a, x, 4);
            std::memcpy(&b, y, 4);
            std::memcpy(&c, x + count - 4, 4);
            std::memcpy(&d, y + count - 4, 4);
            return a == b && c == d;
        }
        for (uint32_t i = 0; i < count; i++)
            if (x[i] != y[i]) return false;
        return true;
    }
    const uint32_t* upper = case_::upper_low.data();
    for (uint32_t i = 0; i < count; i++) {
        if (x[i] != y[i] && upper[x[i]] != upper[y[i]]) return false;
    }
    return true;
}

// Text of one-byte units ordered as the text comparison orders it: at the
// first characters that differ (folded to upper case where fold), else the
// shorter first; -1, 0 or 1.
[[gnu::always_inline]] inline int32_t order_narrow(const uint8_t* x, uint32_t x_count, const uint8_t* y,
                                                   uint32_t y_count, bool fold) {
    const uint32_t* upper = case_::upper_low.data();
    const uint32_t n = std::min(x_count, y_count);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t a = x[i], b = y[i];
        if (a == b) continue;
        if (fold) a = upper[a], b = upper[b];
        if (a != b) return a < b ? -1 : 1;
    }
    return x_count < y_count ? -1 : x_count > y_count ? 1 : 0;
}

// The text of a buffer of one-byte units from an index (clamped to the tail).
[[gnu::always_inline]] inline Span narrow_span(const SeriesBuffer* b, uint32_t index) {
    uint32_t length = b->tail - b->head;
    index = std::min(index, length);
    return {series::head_ptr(b) + index, 1, length - index};
}

// The characters of a text of one-byte units of at most eight, packed (p
// at the index of a text of b), and whether they were: false where the
// text is longer or a load of eight bytes would pass b's data.
[[gnu::always_inline]] inline bool packed_text(const SeriesBuffer* b, const uint8_t* p, uint32_t count,
                                               uint64_t* out) {
    const uint8_t* end = reinterpret_cast<const uint8_t*>(b) + sizeof(SeriesBuffer) + b->size;
    if (count > 8 || p + 8 > end) return false;
    uint64_t w;
    std::memcpy(&w, p, 8);  // the bytes past the text cut off
    *out = count == 8 ? w : w & ((uint64_t(1) << (8 * count)) - 1);
    return true;
}

// The walk's first bucket for a string key of one-byte units, read in line:
// the position there when it holds a key of one-byte units with the same
// characters (the walk answers it first), NO_FIRST_BUCKET where the bucket
// is empty (the walk ends there), else -1 for the whole walk, which takes
// the key's hash from *hash. The hash is the one remembered (remember_text;
// may be null) where the key's characters are still those it was taken of.
constexpr int32_t NO_FIRST_BUCKET = -3;
[[gnu::always_inline]] inline int32_t first_text_bucket(Node t, const Cell* v, bool case_sensitive, uint32_t* hash,
                                                        const uint32_t* remembered) {
    const SeriesBuffer* vb = node::buffer(cell::series_node(v));
    if (series::unit(vb) > 1) return -1;
    const Span s = narrow_span(vb, uint32_t(cell::series_index(v)));
    const Record* r = record(t);
    uint64_t w = 0;
    *hash = remembered && remembered[0] == s.count && packed_text(vb, s.p, s.count, &w) &&
                    w == (uint64_t(remembered[2]) << 32 | remembered[1])
                ? remembered[3]
                : hash_narrow(s.p, s.count, false);
    const uint32_t bucket = *hash & (r->buckets - 1);
    const uint32_t* flags = reinterpret_cast<const uint32_t*>(series::head_ptr(node::buffer(r->flags)));
    const uint32_t state = (flags[bucket >> 4] >> ((bucket & 15) * 2)) & 3;
    if (state != BUCKET_OCCUPIED) return state == BUCKET_EMPTY ? NO_FIRST_BUCKET : -1;
    const int32_t e =
        int32_t(reinterpret_cast<const uint32_t*>(series::head_ptr(node::buffer(r->entries)))[bucket]);
    const Cell* held = keys_of(r) + e;
    if (cell::type(held) != T_STRING || cell::series_index(held) < 0) return -1;
    const SeriesBuffer* hb = node::buffer(cell::series_node(held));
    if (series::unit(hb) > 1) return -1;
    const Span h = narrow_span(hb, uint32_t(cell::series_index(held)));
    return h.count == s.count && same_narrow(h.p, s.p, s.count, case_sensitive) ? e : -1;
}

// find_text out of line (hashtable.cpp): find_map_key's whole lookup, and
// its walk past the first bucket with the hash first_text_bucket took.
int32_t find_text_walked(Node t, const Cell* key, bool case_sensitive);
int32_t find_text_past_first(Node t, const Cell* key, uint32_t hash, bool case_sensitive);

// Kind 1: find_map_key of a string! key (with /case where case_sensitive),
// for a caller that takes no probe (a miss answers -1, a key it declines
// -2), its first bucket read in line. remembered (may be null) is what
// remember_text wrote for a key, checked against the key's characters as
// they are now.
[[gnu::always_inline]] inline int32_t find_text(Node t, const Cell* key, const uint32_t* remembered,
                                                bool case_sensitive = false) {
    if (is_stale(record(t)) || cell::series_index(key) < 0) [[unlikely]]
        return find_text_walked(t, key, case_sensitive);
    uint32_t hash = 0;
    const int32_t e = first_text_bucket(t, key, case_sensitive, &hash, remembered);
    if (e >= 0) return e;
    return e == NO_FIRST_BUCKET ? -1 : find_text_past_first(t, key, hash, case_sensitive);
}

}  // namespace hashtable
}  // namespace zel
