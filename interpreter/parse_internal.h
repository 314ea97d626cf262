// What the files of the PARSE engine share: the work stacks, the state of one
// parse, and the routines that match single values and edit the input.
//
// Positions are absolute indexes into the input series (units: cells,
// characters or bytes). Nothing here keeps a pointer into a series buffer
// across a call that may evaluate code: the input is re-read through its
// cell on the input stack, whose node the collector keeps and updates.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/context.h"
#include "core/series.h"
#include "core/string.h"
#include "core/string_actions.h"
#include "core/type_groups.h"
#include "kernel/casefold.h"
#include "kernel/cell.h"

namespace zel {
namespace parse {

// ---- work stacks ------------------------------------------------------------------
// Shared by every active parse; each call works above the tops it found.
// A rule-stack entry is three cells: the rule position (the rules block at
// the rule that pushed it), the input position, and a record (the keyword
// code as an integer!, or a collect's target series).
constexpr uint32_t STACK_CELLS = 10000;
constexpr uint32_t ENTRY_CELLS = 3;

enum EntryKind : uint8_t { ENTRY_BLOCK, ENTRY_COMMAND, ENTRY_COLLECT };

// The keyword codes that command records carry.
enum Code : int32_t {
    CODE_REPEAT = -1, CODE_TO = -2, CODE_THRU = -3, CODE_COPY = -4, CODE_SET = -5, CODE_NOT = -6,
    CODE_INTO = -7, CODE_REMOVE = -9, CODE_WHILE = -11, CODE_COLLECT = -12, CODE_KEEP = -13,
    CODE_KEEP_PAREN = -14, CODE_AHEAD = -16, CODE_CHANGE = -17, CODE_CHANGE_ONLY = -18, CODE_CASE = -19,
};

// The block entries are also counted by a hash of their rule and input
// positions (nodes and indexes), so that the check for a block entered again
// at the same positions walks the stack only when the hash is taken. A
// collection may renumber nodes: it marks the counts stale, and the next
// check counts the entries again.
constexpr uint32_t SEEN_BUCKETS = 256;

struct WorkStacks {
    Cell rules[STACK_CELLS];
    EntryKind kinds[STACK_CELLS / ENTRY_CELLS];
    uint8_t hashes[STACK_CELLS / ENTRY_CELLS];  // of block entries
    uint16_t seen[SEEN_BUCKETS];                // block entries by hash
    bool seen_stale;
    uint32_t rule_top;  // cells in use
    Cell inputs[STACK_CELLS];
    uint32_t input_top;
    // A quiet parse is running (see run): it raises before any effect. No
    // other parse starts while one runs, as it runs no code.
    bool quiet;
};
extern WorkStacks work;

// ---- one parse --------------------------------------------------------------------
enum Signal : uint8_t { SIGNAL_NONE, SIGNAL_BREAK, SIGNAL_REJECT };

struct Parser {
    uint32_t rule_base, input_base;  // the tops this call found
    Cell* input;                     // the input being parsed; w1 is the position
    int32_t limit;                   // absolute end of the input, -1 for its tail
    int32_t op;                      // comparison op: 0 equal, 2 strict-equal
    Signal signal;                   // a break or reject on its way to a repetition
    const Cell* callback;            // the trace function, or null
    int32_t collect;                 // entry index of the innermost collect, -1 none
    Cell* result;                    // where an outermost collect leaves its block
    bool forms;                      // rules blocks are run from their forms (no trace, preparation on)
    bool block_input, text_input;    // the input's type: block-like, or any-string (set_input)
};

// A quiet parse's way out before an effect: an error, which the caller's
// barrier undoes.
[[noreturn, gnu::noinline, gnu::cold]] void give_up();
inline void effect() {
    if (work.quiet) [[unlikely]]
        give_up();
}

// Makes the cell, whose value is set, the input; its type is read once
// (nothing but the parse writes the cell, and it keeps the type).
inline void set_input(Parser& p, Cell* input) {
    p.input = input;
    p.block_input = types::is_any_block(input);
    p.text_input = types::is_any_string(input);
}

inline int32_t position(const Parser& p) { return cell::series_index(p.input); }
inline void set_position(Parser& p, int32_t at) { cell::set_series_index(p.input, uint32_t(at)); }
inline bool is_case(const Parser& p) { return p.op == 2; }

// The slot of a word: where a word's value lies, or null when it has none
// (an unbound word, or one whose context has no cell for it).
inline const Cell* word_slot(const Cell* w) {
    const Cell* held = context::bound_slot(w);
    if (!held && cell::word_context(w) && cell::word_index(w) >= 0) held = context::slot(cell::word_context(w), cell::word_index(w));
    return held;
}

// ---- matching values (parse_match.cpp) ------------------------------------------------
// The characters of a text series from a position. Nothing that runs while
// one is in use evaluates code, so the buffer stays where it is.
struct Units {
    const uint8_t* p;
    uint32_t unit, shift;
    uint32_t at(uint32_t k) const { return string::get_char(p + (size_t(k) << shift), unit); }
};

// Folding as the case tables fold (the code points below 256 in line).
inline uint32_t fold(uint32_t cp) { return case_::upper(cp); }
inline uint32_t fold(uint32_t cp, bool exact) { return exact ? cp : fold(cp); }
// The position where the input ends (its tail or the part limit), for the
// input's length.
inline int32_t end_of(const Parser& p, int32_t length) { return p.limit >= 0 && p.limit < length ? p.limit : length; }
// The same for the input as it is now.
inline int32_t end_of(const Parser& p) { return end_of(p, int32_t(series::buffer_length(p.input))); }
// The units a value used as a rule matches at the position, or -1. Blocks,
// parens and keywords are the machine's; these are the plain values.
int32_t match_value(Parser& p, const Cell* rule);
// The units a char! rule matches at the position of string input (not
// binary!), folding case unless the parse is case-sensitive: 1 or -1. In
// line: one character is the commonest rule of text parses.
inline int32_t match_char(const Parser& p, uint32_t ch) {
    SeriesBuffer* b = string::buffer_of(p.input);
    int32_t pos = position(p);
    if (pos >= end_of(p, int32_t(series::length(b)))) return -1;
    uint32_t shift = series::unit_shift(b);
    uint32_t c = string::get_char(series::head_ptr(b) + (size_t(pos) << shift), series::unit(b));
    return fold(c, is_case(p)) == fold(ch, is_case(p)) ? 1 : -1;
}
// match_run for a char! over room units of the input from at, folding case
// unless the parse is case-sensitive.
int64_t match_char_run(const Parser& p, const Cell* rule, const uint8_t* at, uint32_t unit, uint32_t shift, int64_t room);

// The first position from the input's, before end, where a char! or
// bitset! rule matches string input (not binary!), or -1: the scan of to
// and thru over text.
int32_t find_unit(const Parser& p, const Cell* rule, int32_t end);

// How many units in a row, at most most, a char! or bitset! rule matches
// from the position of string input; -1 for other rules and inputs. In line:
// the charset's run is the inner loop of most text parses.
[[gnu::always_inline]] inline int64_t match_run(const Parser& p, const Cell* rule, int64_t most) {
    uint32_t t = cell::type(rule);
    if ((t != T_CHAR && t != T_BITSET) || !p.text_input) return -1;
    SeriesBuffer* b = string::buffer_of(p.input);
    int32_t pos = position(p);
    int64_t room = std::min<int64_t>(most, int64_t(end_of(p, int32_t(series::length(b)))) - pos), n = 0;
    if (room <= 0) return 0;
    uint32_t shift = series::unit_shift(b);
    const uint8_t* at = series::head_ptr(b) + (size_t(pos) << shift);
    if (t != T_BITSET) return match_char_run(p, rule, at, series::unit(b), shift, room);
    string::BitsetBits bits = string::bitset_bits(rule);
    if (shift == 0) {
        while (n < room && bits.has(at[n])) n++;
        return n;
    }
    Units in{at, series::unit(b), shift};
    while (n < room && bits.has(in.at(uint32_t(n)))) n++;
    return n;
}
// Moves the position past n units matched; false for no match (n < 0).
inline bool advance(Parser& p, int32_t n) {
    if (n < 0) return false;
    set_position(p, position(p) + n);
    return true;
}

// A string! rule of 1-byte units against input of 1-byte units: its count
// of bytes compared at the position, folding case unless the parse is
// case-sensitive (as match_value compares them).
inline int32_t match_narrow(const Parser& p, const uint8_t* rule, uint32_t count) {
    SeriesBuffer* b = string::buffer_of(p.input);
    int32_t pos = position(p);
    if (int64_t(end_of(p, int32_t(series::length(b)))) - pos < int64_t(count)) return -1;
    const uint8_t* in = series::head_ptr(b) + pos;
    uint32_t k = 0;
    while (k < count && in[k] == rule[k]) k++;  // equal bytes fold alike
    if (k == count) return int32_t(count);
    if (is_case(p)) return -1;
    for (; k < count; k++)
        if (case_::upper_low[in[k]] != case_::upper_low[rule[k]]) return -1;
    return int32_t(count);
}

// match_value of a terminal (a value whose match runs no code) from a form, untraced: on string input a char!
// or a charset is matched in line, and a string! whose first character is
// not the input's fails before its characters are compared (its text is
// read at each use: it may have changed since the form was made).
[[gnu::always_inline]] inline int32_t match_terminal(Parser& p, const Cell* v) {
    if (p.text_input) {
        uint32_t t = cell::type(v);
        if (t == T_CHAR) return match_char(p, cell::get_char(v));
        if (t == T_BITSET || t == T_STRING) {
            SeriesBuffer* b = string::buffer_of(p.input);
            int32_t pos = position(p);
            if (pos >= end_of(p, int32_t(series::length(b)))) {
                if (t == T_BITSET) return -1;
            } else {
                uint32_t shift = series::unit_shift(b);
                uint32_t c = string::get_char(series::head_ptr(b) + (size_t(pos) << shift), series::unit(b));
                if (t == T_BITSET) return string::bitset_bits(v).has(c) ? 1 : -1;
                SeriesBuffer* r = string::buffer_of(v);
                uint32_t at = uint32_t(cell::series_index(v)), length = series::length(r);
                if (at < length) {
                    uint32_t first = string::get_char(series::head_ptr(r) + (size_t(at) << series::unit_shift(r)), series::unit(r));
                    if (fold(c, is_case(p)) != fold(first, is_case(p))) return -1;
                    if (shift == 0 && series::unit(r) == 1) return match_narrow(p, series::head_ptr(r) + at, length - at);
                }
            }
        }
    }
    return match_value(p, v);
}

// search for a terminal, untraced: the positions from the input's to its
// end tried in turn, a char! or charset on string input as one scan of the
// text (find_unit); the position goes to the match (past it for thru), or
// stays where it was.
bool search_value(Parser& p, const Cell* value, bool thru);
// The input unit at an index as a value: the cell, a char! or an integer!.
void unit_at(const Parser& p, int32_t index, Cell* out);
// True when the input is a block-like series.
inline bool is_block_input(const Parser& p) { return p.block_input; }

// ---- editing and collecting (parse_edit.cpp) --------------------------------------------
// Removes count units at start; the position goes to start.
void remove_range(Parser& p, int32_t start, int32_t count);
// Inserts the value at an index; the position moves past the new part when
// the insertion is at or before it.
void insert_at(Parser& p, int32_t where, const Cell* value, bool only);
// Replaces count units at start by the value; the position goes after it.
void change_range(Parser& p, int32_t start, int32_t count, const Cell* value, bool only);

// The target of a collect: its own new block, or the series a word holds.
enum CollectKind : uint8_t { COLLECT_PLAIN, COLLECT_SET, COLLECT_INTO, COLLECT_AFTER };
// Fills the record cell of a collect entry with its target; raises the
// collect-into errors for a bad series.
void collect_open(Parser& p, Cell* record, CollectKind kind, const Cell* word);
// Ends a collect: hands the block to the enclosing collect, the word or the
// caller; outer is the enclosing collect's entry index.
void collect_close(Parser& p, Cell* record, CollectKind kind, const Cell* word, int32_t outer, bool ok);
// keep: the units in [start, end), or one value; pick spreads several.
void keep_range(Parser& p, int32_t start, int32_t end, bool pick);
void keep_value(Parser& p, const Cell* value, bool pick);

}  // namespace parse
}  // namespace zel
