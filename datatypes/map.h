// map!: a dictionary from keys to values, written #[key value ...].
//
// A map keeps its pairs in one block, key cell then value cell, in the order
// they were first stored, with a hash table of the keys (kind 1) beside it.
// Removing a pair leaves it in place, its key still in the table and its value
// cell zeroed (header 0), so that storing the key again revives the pair where
// it was; the table's live count is the map's length.
//
// A map value is a cell of type map!: w1 the head index, w2 the node of the
// pair block, w3 the node of the table.
#pragma once
#include <cstdint>

#include "core/hashtable_text.h"
#include "kernel/cell.h"
#include "kernel/memory.h"

namespace zel {
namespace map {

// Writes a map cell over the pair block (a new empty block when block is
// null) and the table.
void init_cell(Cell* c, const Cell* block, Node table);
// A new empty map with room for the given number of cells (pairs times two).
void make_empty(Cell* c, uint32_t capacity);

// The key types: the strings, binary!, the word kinds, and the scalars.
bool is_key_type_allowed(uint32_t type);
// Turns a key into its stored form: series keys become copies, word!,
// set-word!, lit-word! and get-word! become set-word!. A key of another type
// raises invalid-path naming the path (absent when null) and its datatype.
void normalize_key(Cell* key, const Cell* path);

// Stores the value under the key (matching keys case-sensitively with case_),
// reviving a removed pair or appending a new one.
void put_pair(const Cell* map, const Cell* key, const Cell* value, bool case_);
// Adds every pair of a block (an odd count raises invalid-arg) or every live
// pair of a map, in order; a later pair replaces the value of an equal key.
void insert_pairs(const Cell* map, const Cell* pairs, bool case_);
// The live value stored under the key, or null.
const Cell* get(const Cell* map, const Cell* key, bool case_);
// get of a string! key given as the count characters of the text from its
// index, without a string made for them.
const Cell* get_text(const Cell* map, const Cell* text, uint32_t count, bool case_);
// select of a key in a map (no refinement) into out, none when absent:
// what the action answers, without its call (nothing here can raise or run
// code). An integer or char key is found where the last key found tells
// (see map.cpp), any other through the table. False when the value is no
// map.
bool select_key(const Cell* map, const Cell* key, Cell* out);
// find of a key in a map (no refinement) into out, as the action answers
// it without its call: the key as given where the map holds it live, else
// none. False where the value is no map.
bool find_key_answer(const Cell* map, const Cell* key, Cell* out);
// A removed pair's value cell is all zero.
inline bool is_live(const Cell* value_cell) { return value_cell->header != 0; }
// select_key of a string! key at a call site, in line: hashtable::find_text
// of the key (remembered as it takes it), the value of the pair it finds
// into out, none for a key absent or removed; false with nothing done where
// the value is no map or the key no string, or the table declines the key.
[[gnu::always_inline]] inline bool select_text(const Cell* map, const Cell* key, Cell* out,
                                               const uint32_t* remembered) {
    if (cell::type(map) != T_MAP || cell::type(key) != T_STRING) return false;
    const int32_t pos = hashtable::find_text(cell::series_extra(map), key, remembered);
    if (pos == -2) [[unlikely]]
        return false;
    const Cell* v = pos >= 0 ? series::cells(node::buffer(cell::series_node(map))) + pos + 1 : &statics::none_cell;
    *out = is_live(v) ? *v : statics::none_cell;
    return true;
}
// put of a value under an integer or char key in a map (no refinement),
// what the action does, without its call, for a key the map holds where
// the last key found tells (see map.cpp): nothing allocates, raises or runs
// code. False with nothing done otherwise (then the action stores it).
bool put_remembered(const Cell* map, const Cell* key, const Cell* value);
// The value cell of a pair the map holds live under the key, as put without
// /case finds it, to be written in place (write_held): found without
// anything allocated, raised or run, its pair block read by no compiled
// code (writing it then moves nothing). Null where the map or the key is
// of another type, the key is absent or removed, or the table would
// compare it out of place. remembered as select_key takes it.
Cell* held_value(const Cell* map, const Cell* key, const uint32_t* remembered);
// The value cell of the pair found at pos, live or removed, to be written
// in place: null where compiled code reads the pair block.
[[gnu::always_inline]] inline Cell* value_at(const Cell* map, int32_t pos) {
    SeriesBuffer* b = node::buffer(cell::series_node(map));
    if (b->flags & series::SER_CODE_MARKS) return nullptr;
    return series::record_cells(b) + pos + 1;
}
// The value cell of the pair put without /case finds for the key, live or
// removed (value_at), found as held_value finds it: null where it finds
// none. A put writes it (a removed pair's comes back to life: revive).
Cell* pair_value(const Cell* map, const Cell* key, const uint32_t* remembered);
// The live pairs' count, which a removal and a revival move (a caller that
// puts their changes back sets it again): the table's own count, read in
// line (a removal made in place reads and moves it).
[[gnu::always_inline]] inline uint32_t& live_count(const Cell* map) {
    return hashtable::record(cell::series_extra(map))->count;
}
// A removed pair's value cell given the value, as put writes it there.
inline void revive(const Cell* map, Cell* value_cell, const Cell* value);
// remove/key's lookup of the key (with /case, as the action's), where it
// allocates, raises and runs nothing: the value cell of the pair it
// finds, live or removed (value_at), or null in *found where the key is
// absent (the action does nothing then); false where the map is no map,
// compiled code reads its pair block or the table declines the key. A
// string! key's hash is the one remembered (hashtable::find_text; may be
// null) where its characters are still those it was taken of.
bool removal_lookup(const Cell* map, const Cell* key, Cell** found, const uint32_t* remembered = nullptr);
// The removal of a live pair whose value cell removal_lookup found, as
// remove/key makes it.
inline void remove_at(const Cell* map, Cell* value_cell) {
    *value_cell = Cell{0, 0, 0, 0};
    live_count(map)--;
}
// pair_value of a string! key, in line where a call site takes it.
[[gnu::always_inline]] inline Cell* pair_text(const Cell* map, const Cell* key, const uint32_t* remembered) {
    if (cell::type(map) != T_MAP) return nullptr;
    const int32_t pos = hashtable::find_text(cell::series_extra(map), key, remembered);
    return pos < 0 ? nullptr : value_at(map, pos);
}
// The value written into a cell held_value found, as put writes it.
inline void write_held(Cell* held, const Cell* value) {
    *held = *value;
    cell::clear_flag(held);
}
inline void revive(const Cell* map, Cell* value_cell, const Cell* value) {
    live_count(map)++;
    write_held(value_cell, value);
}
// put without /case of a value under a key the map holds (put_remembered,
// else held_value): false with nothing done otherwise.
bool put_looked_up(const Cell* map, const Cell* key, const Cell* value);
[[gnu::always_inline]] inline bool put_held(const Cell* map, const Cell* key, const Cell* value) {
    return put_remembered(map, key, value) || put_looked_up(map, key, value);
}
// A new block! of the live pairs (keys as stored), as reflect's body.
void body_of(const Cell* map, Cell* out);
// The number of live pairs.
uint32_t count(const Cell* map);
Cell* push_copy(const Cell* map);

// One step of foreach [key value] over the map from its index: skips removed
// pairs, leaves the index on the next live pair and assigns its key (a
// set-word key as a word!) and value to the first two words of the block.
// Answers false at the tail. The loop moves the index on by two.
bool set_loop_words(const Cell* words, Cell* map);

// The lexer's map literal: a folded block of n cells is a literal when it
// holds pairs whose keys are of allowed types.
bool is_pair_list(const Cell* cells, uint32_t n);
// Turns the cell (type map!, w2 the node of the literal's folded pairs) into
// a map holding those pairs.
void from_literal(Cell* c);

// ---- actions of map! -----------------------------------------------------------
const Cell* make(Cell* proto, Cell* spec, uint32_t type);
const Cell* to(Cell* proto, Cell* spec, uint32_t type);
const Cell* reflect(Cell* map, uint32_t field_symbol);
int32_t form(Cell* map, Cell* buffer, Cell* part, int32_t limit);
int32_t mold(Cell* map, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t limit,
             int32_t indent);
const Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* prev_value,
                      Cell* prev_element, int32_t index, bool case_, bool get, bool last, bool notify);
int32_t compare(Cell* map1, Cell* map2, int32_t op);
const Cell* clear(Cell* map);
const Cell* copy(Cell* map, Cell* part, bool deep, Cell* types);
const Cell* find(Cell* map, Cell* key, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
                 Cell* skip, bool last, bool reverse, bool tail, bool match);
int32_t length(Cell* map);
const Cell* put(Cell* map, Cell* key, Cell* value, bool case_);
const Cell* remove(Cell* map, Cell* part, Cell* key);
const Cell* select(Cell* map, Cell* key, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
                   Cell* skip, bool last, bool reverse);

void register_type();

}  // namespace map
}  // namespace zel
