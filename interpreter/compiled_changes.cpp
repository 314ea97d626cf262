// Compiled changes made in place: a body's put, clear, append, insert,
// poke, case change and a map's remove/key run without its frame (and a
// loop block's own statement), each making the change as the native would
// where nothing in it raises, allocates past the room at hand or runs code,
// what it changes kept first (a text's bytes and tail, a map's value cell
// and live count, a block's cells) and put back where the run or the
// statement falls back; misses counted (change_missed). See compiled.h for
// what a program assumes and how a run falls back.
#include "interpreter/compiled_internal.h"
#include "interpreter/compiled_operands.h"

#include "core/block.h"
#include "core/series.h"
#include "core/string_room.h"
#include "kernel/casefold.h"
#include "core/type_groups.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

Cell kept_text_tag, kept_count_tag;
bool kept_texts;
static uint8_t kept_first[MAX_KEPT][MAX_KEPT_BYTES];
static std::vector<uint8_t> kept_grown[MAX_KEPT];
static constexpr std::array<KeptRow, MAX_KEPT> first_rows() {
    std::array<KeptRow, MAX_KEPT> rows{};
    for (uint32_t k = 0; k < MAX_KEPT; k++) rows[k] = KeptRow{kept_first[k], MAX_KEPT_BYTES};
    return rows;
}
constinit std::array<KeptRow, MAX_KEPT> kept_bytes = first_rows();


// The record of the text whose buffer b is node n's, made at the run's
// first change of it: its index in kept_stores, MAX_KEPT where the keep
// is full.
[[gnu::always_inline]] inline uint32_t keep_text(Node n, const SeriesBuffer* b) {
    for (uint32_t k = 0; k < kept_count; k++)
        if (kept_stores[k].slot == &kept_text_tag && kept_stores[k].was.w1 == n) return k;
    if (kept_count == MAX_KEPT) return MAX_KEPT;
    kept_stores[kept_count] = Kept{&kept_text_tag, Cell{b->tail, n, b->tail, b->tail}};
    kept_texts = true;
    return kept_count++;
}

// The bytes from..to of record k's text b, below the tail the run found,
// that an append is about to write over, kept with those kept before:
// the kept run of bytes grows to take them and the bytes between, which
// no change of the run wrote (every byte it wrote below that tail is in
// the run). False, nothing kept, past MAX_KEPT_SPAN.
[[gnu::noinline]] bool keep_more(uint32_t k, const SeriesBuffer* b, uint32_t from, uint32_t to) {
    Cell& r = kept_stores[k].was;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(b) + sizeof(SeriesBuffer);
    KeptRow& row = kept_bytes[k];
    const uint32_t lo = r.w3, hi = r.header;
    const uint32_t low = lo == hi ? from : std::min(lo, from), high = lo == hi ? to : std::max(hi, to);
    if (high - low > MAX_KEPT_SPAN) return false;
    if (high - low > row.size) {  // the row grown (a vector's resize keeps what it holds)
        std::vector<uint8_t>& grown = kept_grown[k];
        const bool first = row.data == kept_first[k];
        grown.resize(std::max<size_t>(high - low, size_t(row.size) * 2));
        if (first) memcpy(grown.data(), kept_first[k], hi - lo);
        row = KeptRow{grown.data(), uint32_t(grown.size())};
    }
    uint8_t* kept = row.data;
    if (lo == hi) {  // none kept yet
        memcpy(kept, data + from, to - from);
        r.w3 = from, r.header = to;
        return true;
    }
    if (low < lo) {
        memmove(kept + (lo - low), kept, hi - lo);
        memcpy(kept, data + low, lo - low);
    }
    if (high > hi) memcpy(kept + (hi - low), data + hi, high - hi);
    r.w3 = low, r.header = high;
    return true;
}

// The bytes from..to of record k's text b about to be written over,
// kept first (keep_more) unless they lie past the tail the run found or
// were kept already.
[[gnu::always_inline]] inline bool keep_span(uint32_t k, const SeriesBuffer* b, uint32_t from, uint32_t to) {
    const Cell& r = kept_stores[k].was;
    to = std::min(to, r.w2);
    if (from >= to || (from >= r.w3 && to <= r.header)) [[likely]]
        return true;
    if (r.w3 == r.header && to - from <= 16) {  // the first few, copied in line
        string::copy_bytes(kept_bytes[k].data, reinterpret_cast<const uint8_t*>(b) + sizeof(SeriesBuffer) + from, to - from);
        kept_stores[k].was.w3 = from, kept_stores[k].was.header = to;
        return true;
    }
    return keep_more(k, b, from, to);
}

// An append of count bytes at the tail of b, record k's text: what it
// writes over kept first.
[[gnu::always_inline]] inline bool keep_written(uint32_t k, const SeriesBuffer* b, uint32_t count) {
    return keep_span(k, b, b->tail, b->tail + count);
}

// A clear of b, record k's text, to the character index, the bytes from
// there to the tail the run found kept first where they are few (later
// appends then find them kept; else each keeps what it writes over).
[[gnu::always_inline]] inline void clear_kept(uint32_t k, SeriesBuffer* b, int32_t index) {
    string::clear_at(b, index, [&](uint32_t at) __attribute__((always_inline)) {
        if (kept_stores[k].was.w2 - at <= MAX_KEPT_BYTES) keep_span(k, b, at, kept_stores[k].was.w2);
    });
}

// append's whole text value onto text (node n, buffer b, record k) as the
// action's fast path makes it (string::append_in_room), or an integer's
// form as the action writes it, what it writes over kept first (keep: by
// keep_written, unless the caller kept it). A buffer without the room is
// grown where the memory is at hand, as the action grows it (b then names
// the grown buffer): the run's keep holds the text's node, its tail and
// bytes, which a growth carries over, so a fall back puts them back in the
// grown buffer as in the old one.
template <class Keep>
[[gnu::always_inline]] inline bool append_kept(SeriesBuffer*& b, Node n, const Cell* text, const Cell* value,
                                               Keep keep, uint32_t at = series::AT_TAIL) {
    if ((cell::type(text) != T_STRING && types::row(cell::type(text)).append != &string::insert) ||
        (b->flags & SER_OWNED))
        return false;
    if (string::is_whole_text(value, -1, 1)) return string::text_into_room(b, n, value, keep, string::GrowAtHand{}, at);
    return cell::type(value) == T_INTEGER &&
           string::integer_into_room(b, cell::get_int(value), keep, string::GrowAtHand{}, at);
}

// The live count of map's table kept at the run's first removal or
// revival of a pair in it: false, nothing kept, where the keep is full.
[[gnu::always_inline]] inline bool keep_live_count(const Cell* map) {
    const Node t = cell::series_extra(map);
    for (uint32_t k = 0; k < kept_count; k++)
        if (kept_stores[k].slot == &kept_count_tag && kept_stores[k].was.w1 == t) return true;
    if (kept_count == MAX_KEPT) return false;
    kept_stores[kept_count++] = Kept{&kept_count_tag, Cell{map::live_count(map), t, 0, 0}};
    kept_texts = true;
    return true;
}

// (Each text and table has one record: the order they are put back in is
// theirs.)
void put_back_texts() {
    kept_texts = false;
    for (uint32_t k = 0; k < kept_count; k++) {
        const Kept& r = kept_stores[k];
        if (r.slot == &kept_count_tag) {
            hashtable::record(r.was.w1)->count = r.was.header;
            continue;
        }
        if (r.slot != &kept_text_tag) continue;
        SeriesBuffer* b = node::buffer(r.was.w1);
        memcpy(series::data(b) + r.was.w3, kept_bytes[k].data, r.was.header - r.was.w3);
        b->tail = r.was.w2;
    }
}

// A quiet change that could not be made in place: counted, the epoch
// moved at the MAX_PUT_MISSES-th (the body compiles with the natives' calls).
// A key the map lacks is not counted where a body that missed so at its
// top still stands below (note_miss): the general path that runs that body
// gives the map the key, and a recursion that fills a map misses once a
// level on its way down, then finds its keys. Stores past the count kept
// (a recursion deeper than that) miss at every run: counted to the last
// at once.
[[gnu::noinline]] Cell change_missed(const Program& p, ChangeMiss why) {
    const bool nested = note_miss(p);
    if (p.put_misses >= MAX_PUT_MISSES || (why == MISS_KEY && nested)) return FELL_BACK;
    p.put_misses = why == MISS_KEPT_FULL ? MAX_PUT_MISSES : p.put_misses + 1;
    if (p.put_misses == MAX_PUT_MISSES) node::code_changed();
    return FELL_BACK;
}

uint8_t quiet_op(const Ins& in) {
    return in.int_op == FAST_PUT ? I_PUT_QUIET : in.int_op == FAST_POKE ? I_POKE_QUIET : I_CHANGE_QUIET;
}

// A case change (FAST_CASE: uppercase, rmode 1, or lowercase) of a text
// as the native makes it, made in place where the text is narrow, nothing
// watches it and no character's other case is wider (the upper case of
// a micro sign or a y with diaeresis): the bytes it changes kept first
// (keep_text, keep_span). Any other text is a counted miss, nothing done.
[[gnu::noinline]] Cell case_quiet(const Program& p, const Ins& in, Cell* text) {
    const Node n = cell::series_node(text);
    SeriesBuffer* b = node::buffer(n);
    if (series::unit(b) != 1 || (b->flags & string::TEXT_WATCHED)) [[unlikely]]
        return change_missed(p, MISS_OTHER);
    const uint32_t length = b->tail - b->head;
    const int32_t index = cell::series_index(text);
    if (index > 0 && uint32_t(index) > length) {  // past the tail: the native's answer is at it
        cell::set_series_index(text, length);
        return *text;
    }
    const uint32_t from = b->head + uint32_t(std::max(index, 0));
    uint8_t* data = series::data(b);
    const std::array<uint32_t, 0x100>& table = in.rmode ? case_::upper_low : case_::lower_low;
    uint32_t first = b->tail, last = 0;
    for (uint32_t at = from; at < b->tail; at++) {
        const uint32_t c = table[data[at]];
        if (c == data[at]) continue;
        if (c > 0xFF) [[unlikely]]
            return change_missed(p, MISS_OTHER);
        first = std::min(first, at);
        last = at;
    }
    if (first == b->tail) return *text;  // nothing changes
    const uint32_t k = keep_text(n, b);
    if (k == MAX_KEPT) [[unlikely]]
        return change_missed(p, MISS_KEPT_FULL);
    if (!keep_span(k, b, first, last + 1)) [[unlikely]]
        return change_missed(p, MISS_OTHER);
    for (uint32_t at = first; at <= last; at++) data[at] = uint8_t(table[data[at]]);
    return *text;
}

// remove/key of a map (FAST_REMOVE_KEY) made in place as the action makes
// it: the pair's value cell and the map's live count kept first, then the
// pair removed; nothing to do where the map lacks the key or holds it
// removed. Another value, or a key the table does not compare in place,
// is a counted miss, nothing done. site: the call's site record, followed
// by its refinements' and the key's remembered hash (Compiler::remembered_key).
[[gnu::noinline]] Cell remove_quiet(const Program& p, Cell* args, const uint32_t* site) {
    const uint32_t* refinements = site + 2;
    Cell* held;
    if (!map::removal_lookup(args, args + 1, &held, refinements + 1 + refinements[0])) [[unlikely]]
        return change_missed(p, MISS_OTHER);
    if (held && map::is_live(held)) {
        if (!keep_store(held) || !keep_live_count(args)) [[unlikely]]
            return change_missed(p, MISS_KEPT_FULL);
        map::remove_at(args, held);
    }
    return args[0];
}

// A put's key that the map holds removed (its value cell dead): the pair
// revived in place as the action revives it, its value cell and the map's
// live count kept first.
[[gnu::noinline]] Cell put_revived(const Program& p, Cell* args, Cell* dead) {
    if (!keep_store(dead) || !keep_live_count(args)) return change_missed(p, MISS_KEPT_FULL);
    map::revive(args, dead, args + 2);
    return args[2];
}

// A block's clear (b its buffer) made as the action makes it, where
// nothing owns the block, no code mark is on it and its datatype's clear
// is series::clear: false, nothing done, for any other.
[[gnu::always_inline]] inline bool block_cleared(const Cell* block, SeriesBuffer* b) {
    if (types::row(T_BLOCK).clear != &series::clear || (b->flags & (SER_OWNED | series::SER_CODE_MARKS)))
        return false;
    block::clear(block);  // series::clear's for a block nothing owns
    return true;
}

// change_quiet's clear or append of a block (kind: its fast kind): its
// record kept as a text's
// (keep_text: the tail found, the cells an append writes over below it
// kept as bytes), the clear made as the action makes it, an append of
// a value or of a block's values copied into the room the block has
// (block::append_all_in_room; b its buffer, k its record), an insert so
// at its index. An owner, a hash table, a code mark or a block without
// the room is a miss.
[[gnu::noinline]] Cell change_block(const Program& p, uint8_t kind, Cell* args, SeriesBuffer* b, uint32_t k) {
    if (kind == FAST_INSERT) {
        // Its values at the index, the cells from there moved up and kept
        // first; the answer the block past them.
        const uint32_t index = block::clamped_index(args), length = series::length(b);
        const uint32_t at = b->head + index * uint32_t(sizeof(Cell));
        if (types::row(T_BLOCK).insert != &block::insert ||
            !block::append_all_in_room(
                args, args + 1,
                [&](uint32_t bytes) __attribute__((always_inline)) { return keep_span(k, b, at, b->tail + bytes); },
                index))
            return change_missed(p, MISS_OTHER);
        cell::set_series_index(args, int32_t(index + series::length(b) - length));
        return args[0];
    }
    if (kind == FAST_CLEAR) return block_cleared(args, b) ? args[0] : change_missed(p, MISS_OTHER);
    if (types::row(T_BLOCK).append != &block::insert ||
        !block::append_all_in_room(args, args + 1, [&](uint32_t bytes) __attribute__((always_inline)) {
            return keep_span(k, b, b->tail, b->tail + bytes);
        }))
        return change_missed(p, MISS_OTHER);
    cell::set_series_index(args, 0);
    return args[0];
}

// change_quiet's insert into a text: at its tail made as an append of the
// value is (append_kept, what it writes over kept as keep_written keeps
// it); before it the same, at the index's byte, the bytes from there to
// the tail moved up and kept first; the answer the text past what it
// inserted. An insert into a block, or of a value append_kept does not
// take, is a miss.
[[gnu::always_inline]] inline bool at_tail(const Cell* text, const SeriesBuffer* b) {
    return series::clamped_index(text) == series::length(b);
}

[[gnu::noinline]] Cell insert_quiet(const Program& p, Cell* args, SeriesBuffer* b, Node n, uint32_t k) {
    if (cell::type(args) != T_STRING) return change_missed(p, MISS_OTHER);
    const uint32_t index = series::clamped_index(args);
    if (index == series::length(b)) {
        if (!append_kept(b, n, args, args + 1,
                         [&](uint32_t count) __attribute__((always_inline)) { return keep_written(k, b, count); }))
            return change_missed(p, MISS_OTHER);
        cell::set_series_index(args, int32_t(series::length(b)));
        return args[0];
    }
    // Before the tail: the bytes from the index on move up, kept first.
    const uint32_t at = b->head + index * series::unit(b), length = series::length(b);
    if (!append_kept(
            b, n, args, args + 1,
            [&](uint32_t count) __attribute__((always_inline)) { return keep_span(k, b, at, b->tail + count); }, at))
        return change_missed(p, MISS_OTHER);
    cell::set_series_index(args, int32_t(index + series::length(b) - length));
    return args[0];
}

// I_CHANGE_QUIET: a clear, an append, an insert, a case change or a
// map's remove/key made as put_quiet makes a put (a string's clear in line;
// another text's through the action's fast path; an insert into a text by
// insert_quiet; a block's by change_block; a case change by
// case_quiet, a removal by remove_quiet).
[[gnu::noinline]] Cell change_quiet(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* arg = p.lists.data() + in.b;
    const uint32_t* site = arg + 3 * in.count;
    if (site_full(site))
        return FELL_BACK;
    // A clear and a case change take the text, an append the text and a
    // value (quiet_change).
    Cell args[2];
    if (!argument(p, arg, p.entries[in.c], frame, args) ||
        (in.count == 2 && !argument(p, arg + 3, p.entries[in.c + 1], frame, args + 1)))
        return FELL_BACK;
    if (in.int_op == FAST_REMOVE_KEY) return remove_quiet(p, args, site);
    const bool block = cell::type(args) == T_BLOCK;
    if (!block && !types::is_any_string(args)) [[unlikely]]
        return change_missed(p, MISS_OTHER);
    if (in.int_op == FAST_CASE) return case_quiet(p, in, args);
    const Node n = cell::series_node(args);
    SeriesBuffer* b = node::buffer(n);
    const uint32_t k = keep_text(n, b);
    if (k == MAX_KEPT) [[unlikely]]
        return change_missed(p, MISS_KEPT_FULL);
    if (block) return change_block(p, in.int_op, args, b, k);
    if (in.int_op == FAST_INSERT) [[unlikely]]
        return insert_quiet(p, args, b, n, k);
    if (in.int_op == FAST_CLEAR) {
        if (cell::type(args) == T_STRING && !(b->flags & string::TEXT_WATCHED)) [[likely]] {
            clear_kept(k, b, cell::series_index(args));
            return args[0];
        }
        Cell out;
        return actions::clear_in_place(args, &out) ? out : change_missed(p, MISS_OTHER);
    }
    if (!append_kept(b, n, args, args + 1,
                     [&](uint32_t count) __attribute__((always_inline)) { return keep_written(k, b, count); }))
        [[unlikely]]
        return change_missed(p, MISS_OTHER);
    cell::set_series_index(args, 0);
    return args[0];
}

// I_CHANGES run as its statements would be, one after the other.
[[gnu::noinline]] Cell changes_in_turn(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* x = p.lists.data() + in.a;
    Cell out;
    for (uint32_t k = 0; k < in.count; k++)
        if (fell_back(out = exec(p, x[k], frame))) break;
    return out;
}

// I_CHANGES: its clears, appends and inserts (at the tail) of one local's
// or word's string made in line in turn, the string read and kept once
// (a block's clears and appends by block_changes); the statements in turn
// where the program is framed (they are the natives' calls), or the
// local or word holds another value or a string that the collector
// froze (its clear thaws it) or an owner watches.
// change_run's steps (count of them, or in.count where count is 0) from
// step on text (node n, buffer b), an append's bytes written
// over kept as keep keeps them: false where one falls back (*out then the
// fall back).
template <uint32_t count, bool inserts, class Keep>
[[gnu::always_inline]] inline bool change_steps(const Program& p, const Ins& in, Cell* frame, const uint32_t* step,
                                                Cell* text, Node n, SeriesBuffer*& b, Keep keep, Cell* out) {
    const int32_t index = cell::series_index(text);
    const uint32_t* end = step + 4 * (count ? count : in.count);
#pragma GCC unroll 2
    for (; step < end; step += 4) {
        if (step[0] == CLEAR_STEP) {
            string::clear_at(b, index, [](uint32_t) {});
            continue;
        }
        Cell v;
        if (!argument(p, step, p.entries[inserts ? step[3] & ~INSERT_STEP : step[3]], frame, &v)) {
            *out = FELL_BACK;
            return false;
        }
        if ((inserts && (step[3] & INSERT_STEP) && !at_tail(text, b)) || !append_kept(b, n, text, &v, keep))
            [[unlikely]] {
            *out = change_missed(p, MISS_OTHER);
            return false;
        }
    }
    if (in.rmode)  // an append's answer, an insert's
        cell::set_series_index(text, inserts && in.rmode == 2 ? int32_t(series::length(b)) : 0);
    *out = *text;
    return true;
}

// change_run's steps where the bytes they may write over were too many to
// keep at once: each append keeps what it writes over.
[[gnu::noinline]] Cell changes_kept_each(const Program& p, const Ins& in, Cell* frame, const uint32_t* step, Cell text,
                                         Node n, SeriesBuffer* b, uint32_t k) {
    Cell out;
    change_steps<0, true>(p, in, frame, step, &text, n, b,
                    [&](uint32_t count) __attribute__((always_inline)) { return keep_written(k, b, count); }, &out);
    return out;
}

// change_run's clears and appends of a block (none inserts): its record
// kept once (keep_text), each change made in turn as change_block makes a
// statement's, the last one's answer the run's.
[[gnu::noinline]] Cell block_changes(const Program& p, const Ins& in, Cell* frame, const uint32_t* step,
                                     const Cell& block) {
    const Node n = cell::series_node(&block);
    SeriesBuffer* b = node::buffer(n);
    const uint32_t k = keep_text(n, b);
    if (k == MAX_KEPT) [[unlikely]]
        return change_missed(p, MISS_KEPT_FULL);
    Cell args[2], out = FELL_BACK;
    for (const uint32_t* end = step + 4 * in.count; step < end; step += 4) {
        if (step[0] == CLEAR_STEP) {  // in line, as change_block makes it
            if (!block_cleared(&block, b)) return change_missed(p, MISS_OTHER);
            out = block;
            continue;
        }
        if (!argument(p, step, p.entries[step[3]], frame, args + 1)) return FELL_BACK;
        args[0] = block;
        if (fell_back(out = change_block(p, FAST_APPEND, args, b, k))) break;
    }
    return out;
}

[[gnu::noinline]] Cell change_run(const Program& p, const Ins& in, Cell* frame) {
    const uint32_t* x = p.lists.data() + in.a;
    if (p.code[x[0]].op != I_CHANGE_QUIET) [[unlikely]]
        return changes_in_turn(p, in, frame);
    const uint32_t* site = x + in.count;
    if (site_full(site))
        return FELL_BACK;
    const uint32_t* step = p.lists.data() + in.b;
    const Cell* held = step[0] == O_LOCAL ? frame + step[1] : word_value(p, step[1]);
    if (!held) return FELL_BACK;
    Cell text = *held;
    if (cell::type(&text) != T_STRING) [[unlikely]] {
        if (cell::type(&text) == T_BLOCK && !(in.int_op & CHANGES_INSERT)) return block_changes(p, in, frame, step + 2, text);
        return changes_in_turn(p, in, frame);
    }
    const Node n = cell::series_node(&text);
    SeriesBuffer* b = node::buffer(n);
    if (b->flags & string::TEXT_WATCHED) [[unlikely]]
        return changes_in_turn(p, in, frame);
    const uint32_t k = keep_text(n, b);
    if (k == MAX_KEPT) [[unlikely]]
        return change_missed(p, MISS_KEPT_FULL);
    // The bytes its changes may write over, from its clears' index (or the
    // tail) to the tail the run found, kept at once where they are few
    // (unless every byte from the head to that tail is kept).
    const Cell& kept = kept_stores[k].was;
    if (kept.w3 > b->head || kept.header != kept.w2) {
        uint32_t from = b->tail;
        if (in.int_op & CHANGES_CLEAR)
            from = uint32_t(std::min<uint64_t>(from, b->head + string::index_bytes(b, cell::series_index(&text))));
        const uint32_t found = kept.w2;
        if (from < found && (found - from > MAX_KEPT_BYTES || !keep_span(k, b, from, found))) [[unlikely]]
            return changes_kept_each(p, in, frame, step + 2, text, n, b, k);
    }
    Cell out;
    auto none = [](uint32_t) { return true; };
    if (in.count == 2 && !(in.int_op & CHANGES_INSERT)) [[likely]]
        change_steps<2, false>(p, in, frame, step + 2, &text, n, b, none, &out);
    else if (in.count == 2) change_steps<2, true>(p, in, frame, step + 2, &text, n, b, none, &out);
    else if (in.int_op & CHANGES_INSERT) change_steps<0, true>(p, in, frame, step + 2, &text, n, b, none, &out);
    else change_steps<0, false>(p, in, frame, step + 2, &text, n, b, none, &out);
    return out;
}

// The three arguments of a put or a poke (I_PUT_QUIET, I_POKE_QUIET) into
// args: the call's site record, null where one falls back or the stack
// lacks the room the site needs.
[[gnu::always_inline]] inline const uint32_t* put_arguments(const Program& p, const Ins& in, Cell* frame, Cell* args) {
    const uint32_t* arg = p.lists.data() + in.b;
    const uint32_t* site = arg + 3 * 3;  // a put's three arguments
    if (site_full(site))
        return nullptr;
    const Cell* entries = p.entries.data() + in.c;
    if (!argument(p, arg, entries[0], frame, args) || !argument(p, arg + 3, entries[1], frame, args + 1) ||
        !argument(p, arg + 6, entries[2], frame, args + 2))
        return nullptr;
    return site;
}

// I_POKE_QUIET: a poke of a block made as put_quiet makes a put, the cell it writes (quiet_poke_position)
// kept in the block's record as a text's bytes are (keep_text, keep_span:
// a cell past the tail the run found needs none), then written as the
// action writes it. Any other series or index, a full keep or a span past
// its bound is a miss.
[[gnu::noinline]] Cell poke_quiet(const Program& p, const Ins& in, Cell* frame) {
    Cell args[3];
    if (!put_arguments(p, in, frame, args)) return FELL_BACK;
    const int64_t at = series::quiet_poke_position(args, args + 1);
    if (at < 0) return change_missed(p, MISS_OTHER);
    const Node n = cell::series_node(args);
    SeriesBuffer* b = node::buffer(n);
    const uint32_t k = keep_text(n, b);
    if (k == MAX_KEPT) [[unlikely]]
        return change_missed(p, MISS_KEPT_FULL);
    const uint32_t from = b->head + uint32_t(at) * uint32_t(sizeof(Cell));
    if (!keep_span(k, b, from, from + uint32_t(sizeof(Cell)))) [[unlikely]]
        return change_missed(p, MISS_OTHER);
    series::poke_at(args, uint32_t(at), args + 2);
    return args[2];
}

// I_PUT_QUIET (a put) and I_CHANGE_QUIET (a clear or an append): the arguments computed as I_ANSWER computes them, then
// the change the action's call would make, made in place where its fast
// path makes it without the frame (nothing in it raises, allocates or runs
// code), what it changes kept first so that a fall back puts it back: a
// put's value written into the cell of a key the map holds (the cell's
// value kept), a clear of a text or an append into room its buffer has
// (change_quiet: the text's tail kept by keep_text, the bytes an append
// writes over by keep_written). A key the map lacks (the action appends
// it), a block, a text without room and a full keep count a miss.
[[gnu::noinline]] Cell put_quiet(const Program& p, const Ins& in, Cell* frame) {
    Cell args[3];
    const uint32_t* site = put_arguments(p, in, frame, args);
    if (!site) return FELL_BACK;
    Cell* held = cell::type(args + 1) == T_STRING ? map::pair_text(args, args + 1, site + 2)
                                                  : map::pair_value(args, args + 1, site + 2);
    if (!held) [[unlikely]]
        return change_missed(p, cell::type(args) == T_MAP ? MISS_KEY : MISS_OTHER);
    if (!map::is_live(held)) [[unlikely]]
        return put_revived(p, args, held);
    if (!keep_store(held)) [[unlikely]]
        return change_missed(p, MISS_KEPT_FULL);
    map::write_held(held, args + 2);
    return args[2];
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
