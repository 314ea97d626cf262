// PARSE: the keywords and the forms of rules blocks, which the matcher
// (parse.cpp) reads and parse_rules.cpp makes: the table of keywords by
// symbol, a rules block's form, made when the block is entered again, and
// the slots its steps keep.
#pragma once
#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/symbol.h"
#include "interpreter/form_table.h"
#include "interpreter/parse_internal.h"

namespace zel {
namespace parse {

// ---- keywords ---------------------------------------------------------------------

enum Keyword : uint8_t {
    KW_NONE_WORD, KW_BAR, KW_SKIP, KW_END, KW_NONE, KW_FAIL, KW_BREAK, KW_REJECT, KW_ANY, KW_SOME,
    KW_OPT, KW_WHILE, KW_TO, KW_THRU, KW_NOT, KW_AHEAD, KW_REMOVE, KW_COPY, KW_SET, KW_CASE, KW_INTO,
    KW_QUOTE, KW_IF, KW_INSERT, KW_CHANGE, KW_COLLECT, KW_KEEP,
    // modifiers: words with a meaning after a keyword only
    KW_ONLY, KW_PICK, KW_AFTER,
};

// How far each keyword reaches: plain (nothing after it), prefix (words,
// then a rule), operand (one value after it ends the rule), special (insert,
// change, collect and keep, whose optional words and forms extent reads);
// modifiers mean something only after one of those.
enum Shape : uint8_t { SHAPE_PLAIN, SHAPE_PREFIX, SHAPE_OPERAND, SHAPE_SPECIAL, SHAPE_MODIFIER };

struct KeywordRow {
    Shape shape;
    uint8_t words;  // word arguments before the rule of a prefix keyword
    int32_t code;   // the command record's code; 0: no entry of its own
};

// Each file that reads the table has its own copy (a const of namespace
// scope), which the compiler reads as a constant.
const KeywordRow rows[] = {
    {SHAPE_MODIFIER, 0, 0},         // not a keyword
    {SHAPE_PLAIN, 0, 0},            // |
    {SHAPE_PLAIN, 0, 0},            // skip
    {SHAPE_PLAIN, 0, 0},            // end
    {SHAPE_PLAIN, 0, 0},            // none
    {SHAPE_PLAIN, 0, 0},            // fail
    {SHAPE_PLAIN, 0, 0},            // break
    {SHAPE_PLAIN, 0, 0},            // reject
    {SHAPE_PREFIX, 0, CODE_REPEAT}, // any
    {SHAPE_PREFIX, 0, CODE_REPEAT}, // some
    {SHAPE_PREFIX, 0, CODE_REPEAT}, // opt
    {SHAPE_PREFIX, 0, CODE_WHILE},  // while
    {SHAPE_PREFIX, 0, CODE_TO},     // to
    {SHAPE_PREFIX, 0, CODE_THRU},   // thru
    {SHAPE_PREFIX, 0, CODE_NOT},    // not
    {SHAPE_PREFIX, 0, CODE_AHEAD},  // ahead
    {SHAPE_PREFIX, 0, CODE_REMOVE}, // remove
    {SHAPE_PREFIX, 1, CODE_COPY},   // copy
    {SHAPE_PREFIX, 1, CODE_SET},    // set
    {SHAPE_PREFIX, 1, CODE_CASE},   // case
    {SHAPE_OPERAND, 0, CODE_INTO},  // into
    {SHAPE_OPERAND, 0, 0},          // quote
    {SHAPE_OPERAND, 0, 0},          // if
    {SHAPE_SPECIAL, 0, 0},          // insert
    {SHAPE_SPECIAL, 0, CODE_CHANGE},   // change
    {SHAPE_SPECIAL, 0, CODE_COLLECT},  // collect
    {SHAPE_SPECIAL, 0, CODE_KEEP},     // keep
    {SHAPE_MODIFIER, 0, 0},         // only
    {SHAPE_MODIFIER, 0, 0},         // pick
    {SHAPE_MODIFIER, 0, 0},         // after
};

// Canonical symbol id -> keyword, filled at init.
extern std::vector<uint8_t> keyword_table;
void fill_keywords();

inline Keyword keyword_of(const Cell* v) {
    if (cell::type(v) != T_WORD) return KW_NONE_WORD;
    uint32_t id = symbol::resolve(cell::word_symbol(v));
    return id < keyword_table.size() ? Keyword(keyword_table[id]) : KW_NONE_WORD;
}

// ---- rules blocks prepared ----------------------------------------------------------

// What an extent depended on besides the cells: the words whose values it
// asked whether they were counts (none of them was), or dynamic when a
// word's value made a difference (a count, insert's position word).
struct ExtentLog {
    static constexpr uint32_t MOST = 2;
    uint32_t words[MOST];
    uint32_t count = 0;
    bool dynamic = false;
};

// A rules block is not decoded again from its cells each time it is
// entered: its form keeps, per rule position, the keyword and kind of the
// cell, and where the rule and its alternative end, found the first time a
// parse needed them. A form holds while the buffer keeps its SER_RULES mark
// (which every writer of its cells clears) and its head and tail; an end
// that depended on a word's value holds while those words hold no count. Forms name
// nodes, so every collection forgets them all; nothing keeps a form or a
// step across anything that runs code or allocates, so forgetting them
// then, or making and dropping others, leaves no one with a dangling one.
// A trace callback gets the general steps, which fire its events.

// What the cell may be as a rule, which tells the form's quick paths to try.
enum StepKind : uint8_t {
    STEP_OTHER,    // a count, get-word, or a keyword taking more
    STEP_PLAIN,    // a keyword with nothing after it (skip, end, none, fail, break, reject)
    STEP_BAR,      // |
    STEP_REPEAT,   // any, some, opt, while
    STEP_VALUE,    // a value that may match as it is, or a word that may hold one or a block
    STEP_CHAR,     // a char!: a STEP_VALUE matched in line on string input
    STEP_SET,      // a set-word: the input position kept
    STEP_TAKE,     // copy, set, not, ahead: quick before a terminal or a repeated one
    STEP_BLOCK,    // a sub-block
    STEP_PAREN,    // code to run
};

constexpr uint32_t FAIL_WORDS = 4;

// Indexes are 16 bits wide: a form covers MAX_FORM_CELLS cells at most.
struct Step {
    uint16_t next;       // the index after the rule, 0 until found
    uint16_t fail;       // the `|` or the length that ends the alternative when the rule fails, 0 until found
    uint16_t fail_from;  // the index after the rule that fail was found from
    uint16_t fail_words[FAIL_WORDS];     // the words the ends of the rules on fail's walk depend on
    uint16_t words[ExtentLog::MOST];     // the words next depends on
    uint8_t fail_word_count;
    uint8_t word_count;
    Keyword k;
    StepKind kind;
    // The slot of the cell's word, found at the epoch held_epoch (see
    // step_slot below); for a word stored into (a set-word, copy's
    // or set's word), store says the slot is also the one a plain store
    // takes, with the word cell the store marks assigned and the owner of
    // its object, whose change handler a store looks for (step_store).
    mutable bool store = false;
    mutable const Cell* held = nullptr;
    mutable Cell* assigned = nullptr;
    mutable const Cell* owner = nullptr;
    mutable uint64_t held_epoch = ~uint64_t(0);
};

// The first characters of a block's alternatives, when each starts with a
// char! written in the rules and the ends of all of them are kept (see
// cannot_start): the block at that index fails on string input at once when
// the input's character is none of them. The ends hold while the words
// they depend on hold no count.
constexpr uint32_t FIRST_MOST = 4;
struct FirstChars {
    int32_t index;  // the block's index they are of, -1 for none
    uint32_t count, word_count;
    uint32_t chars[FIRST_MOST];
    uint32_t words[FAIL_WORDS];
};

struct Form {
    uint32_t head, tail;
    uint32_t count;  // the steps, one a cell
    std::vector<Step> steps;
    FirstChars first;
    bool lettered;  // an alternative after the first starts with a char! or a string!
    std::vector<Cell> snapshot;  // the cells when made (sanitizer builds)
};

// ---- the slots steps keep ------------------------------------------------------------

// word_slot of the word w of a form's step s, kept in the step while the
// epoch stands where it lies in a context's values block (the global
// context's or an object's: the epoch counts every move of such a block,
// node::set_moved, and a change of the rules' cells drops the form); the
// words of a function, whose values lie on the stack of the activation
// running now, are looked up each time.
const Cell* find_step_slot(const Cell* w, const Step& s);
[[gnu::always_inline]] inline const Cell* step_slot(const Cell* w, const Step& s) {
    if (s.held_epoch == node::epoch) [[likely]]
        return s.held;
    return find_step_slot(w, s);
}

// word::set_plain of a set-word step's word, its slot kept in the step as
// step_slot keeps a word's, with, for an object's field, the word cell its
// store marks assigned and the object's owner cell, where a change handler
// the object gains later shows (the context's own cells move only in a
// collection, which counts the epoch). False, nothing done, where the
// store is set_value's to make.
bool find_step_store(Cell* w, const Step& s, const Cell* value);
// The store through the kept slot: false, nothing done, when none is kept
// or the object has a change handler now.
[[gnu::always_inline]] inline bool kept_store(const Step& s, const Cell* value) {
    if (s.held_epoch != node::epoch || !s.store || (s.owner && cell::object_handlers(s.owner))) [[unlikely]]
        return false;
    Cell* slot = const_cast<Cell*>(s.held);
    context::note_store(slot);
    cell::copy(value, slot);
    if (s.assigned) s.assigned->header |= HDR_ASSIGNED;
    return true;
}
[[gnu::always_inline]] inline bool step_store(Cell* w, const Step& s, const Cell* value) {
    return kept_store(s, value) || find_step_store(w, s, value);
}

// Every rules block's form, by its node.
extern FormTable<Form> forms;
// Makes the form of a block entered again (null for a block too long to
// have one).
Form* make_form(Node n, SeriesBuffer* b, const Cell* blk);

// Sanitizer builds: aborts when the cells differ from those the form was
// made from while the buffer's mark says they are unchanged (a writer that
// did not unprepare).
#ifdef ZEL_CHECK_FORMS
void check_unchanged(Form* f, const Cell* blk);
#else
inline void check_unchanged(Form*, const Cell*) {}
#endif

}  // namespace parse
}  // namespace zel
