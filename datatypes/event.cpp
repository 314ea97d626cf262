// event!: construction from a spec block, field access by path and pick, the
// type and flag word tables, the routines bound to words, and the
// registration of its action row.
#include "datatypes/event.h"

#include <iterator>

#include "core/block.h"
#include "core/context.h"
#include "core/datatype.h"
#include "core/logic.h"
#include "kernel/raise.h"
#include "core/routine.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/word.h"
#include "datatypes/pair.h"
#include "kernel/memory.h"

namespace zel {
namespace event {

namespace {

// An answer of make and of a field read, which the caller copies at once.
Cell answer;
// Holds the send callback installed by set_backend. It starts zeroed, so send-event-os answers
// false until a backend with send is set.
Backend backend{};

// Indexed by type id. Slot 0 is null, so id 0 (an event made with no type) has no name and
// type_word gives none.
const char* const TYPE_NAMES[TYPE_COUNT + 1] = {
    nullptr,     "down",     "up",     "mid-down",  "mid-up", "alt-down", "alt-up",    "aux-down",
    "aux-up",    "click",    "dbl-click", "wheel",  "over",   "key",      "key-down",  "key-up",
    "ime",       "focus",    "unfocus", "enter",    "zoom",   "pan",      "rotate",    "two-tap",
    "press-tap", "select",   "change", "menu",      "close",  "move",     "resize",    "moving",
    "resizing",  "time",     "drawing", "scroll",
};

// The runtime's symbols of the fields, from field 1 on.
const words::Symbol FIELD_SYMBOLS[FIELD_COUNT] = {
    words::S_type,        words::S_face,        words::S_window,      words::S_offset,  words::S_key,
    words::S_picked,      words::S_flags,       words::S_is_away,     words::S_is_down, words::S_is_mid_down,
    words::S_is_alt_down, words::S_is_aux_down, words::S_is_ctrl,     words::S_is_shift, words::S_orientation,
};

// Pairs a flag word's name with its bit in the event's flag word.
struct Flag {
    const char* name;
    uint32_t bit;
};

// In the order the flags field lists them: the pointer's state, then the
// modifier keys.
const Flag FLAGS[] = {
    {"away", 0x04000000u},     {"down", 0x02000000u},    {"mid-down", 0x01000000u},
    {"alt-down", 0x00800000u}, {"aux-down", 0x00400000u}, {"control", 0x10000000u},
    {"shift", 0x20000000u},    {"alt", 0x40000000u},      {"command", 0x80000000u},
};

// The flag bit each of the logic fields away? to shift? tests.
const uint32_t FIELD_BITS[FIELD_COUNT + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x04000000u, 0x02000000u, 0x01000000u, 0x00800000u, 0x00400000u,
    0x10000000u, 0x20000000u, 0,
};


// The canonical symbol ids of the names above, taken once at registration so
// that a path step or a spec word compares ids instead of interning names.
uint32_t type_ids[TYPE_COUNT + 1];
// Indexed from 1 like the fields; slot 0 stays 0 and is never matched by lookup.
uint32_t field_ids[FIELD_COUNT + 1];
// Parallel to FLAGS, index for index.
uint32_t flag_ids[std::size(FLAGS)];

// Must run before any lookup, which is why register_type calls it first. Type and flag names are
// interned from text, while field names come from the runtime's symbols.
void intern_names() {
    for (uint32_t i = 1; i <= TYPE_COUNT; i++) type_ids[i] = symbol::resolve(symbol::intern(TYPE_NAMES[i]));
    for (int32_t i = 1; i <= FIELD_COUNT; i++)
        field_ids[i] = symbol::resolve(words::symbol(FIELD_SYMBOLS[i - 1]));
    for (size_t i = 0; i < std::size(FLAGS); i++) flag_ids[i] = symbol::resolve(symbol::intern(FLAGS[i].name));
}

bool names(const Cell* word, int32_t field) { return symbol::resolve(cell::word_symbol(word)) == field_ids[field]; }

// The index of the word's name in a table of ids from index 1, or 0.
int32_t lookup(const Cell* word, const uint32_t* ids, int32_t count) {
    // Scans from index 1 and answers the first match. 0 means no match, since no name sits at
    // index 0.
    uint32_t id = symbol::resolve(cell::word_symbol(word));
    for (int32_t i = 1; i <= count; i++)
        if (ids[i] == id) return i;
    return 0;
}

const Cell* none() {
    cell::make_none(&answer);
    return &answer;
}

// The cell of the event's block that holds face, window, offset, picked or
// key (in that order), or null when the event has no block.
const Cell* held(const Cell* e, int32_t field) {
    // The block stores face, window, offset, picked, key at 0 to 4, but the fields run key before
    // picked. So those two are mapped by hand, and face, window and offset count from F_FACE.
    // Slots are read from the buffer's start, not a series index.
    uint32_t k = field == F_PICKED ? 3 : field == F_KEY ? 4 : uint32_t(field - F_FACE);
    return payload(e) ? series::cells(node::buffer(payload(e))) + k : nullptr;
}

// A field held in the event's block, or its default.
const Cell* held_field(const Cell* e, int32_t field) {
    // Defaults match init_spec: offset 0x0, picked 0, everything else none.
    const Cell* c = held(e, field);
    if (c) return c;
    if (field == F_OFFSET) pair::init_cell(&answer, 0, 0);
    else if (field == F_PICKED) cell::make_integer(&answer, 0);
    else cell::make_none(&answer);
    return &answer;
}

// The words of the flag bits set, as a new block.
const Cell* flags_field(const Cell* e) {
    // A fresh block on each call, with words in FLAGS order: the down and shift bits give [down
    // shift].
    block::write_cell(&answer, 1);
    for (const Flag& f : FLAGS) {
        if (!(flags(e) & f.bit)) continue;
        Cell w = word::intern(f.name);
        block::append_copy(&answer, &w);
    }
    return &answer;
}

// ---- make ---------------------------------------------------------------------

struct Spec {
    Cell slots[5];  // face, window, offset, picked, key
    // Set by keep. When no slot was given, the event gets no block at all and the held fields
    // answer their defaults.
    bool any_held;
};

// A bound word! or get-word! that has a value stands for it.
const Cell* resolved(const Cell* v) {
    // A bound word or get-word with a value is replaced by that value. An unbound or unset one
    // stays a word, so a face: or offset: given that way fails its type check and is ignored.
    if (cell::type(v) != T_WORD && cell::type(v) != T_GET_WORD) return v;
    const Cell* slot = context::bound_slot(v);
    return slot && cell::type(slot) != T_UNSET ? slot : v;
}

void keep(Spec& s, uint32_t k, const Cell* v) {
    s.slots[k] = *v;
    cell::clear_flag(&s.slots[k]);
    s.any_held = true;
}

// Unknown set-words and values of the wrong type are ignored without error; only an unknown type
// name raises, through set_type. A key given as a lit-word is stored as a word. Unknown flag words
// add bit 0.
void read_pair(Cell* e, Spec& s, const Cell* set_word, const Cell* v) {
    uint32_t t = cell::type(v);
    if (names(set_word, F_TYPE)) {
        if (t == T_WORD || t == T_LIT_WORD) set_type(e, v);
    } else if (names(set_word, F_KEY)) {
        if (t == T_CHAR || t == T_WORD || t == T_LIT_WORD) keep(s, 4, v);
        if (t == T_LIT_WORD) cell::set_type(&s.slots[4], T_WORD);
    } else if (names(set_word, F_FLAGS)) {
        if (t != T_BLOCK) return;
        const Cell* c = block::cell_at(v, uint32_t(cell::series_index(v)));
        const Cell* end = block::tail_cell(v);
        for (; c < end; c++)
            if (cell::type(c) == T_WORD) set_flags(e, flags(e) | flag_bit(c));
    } else if (names(set_word, F_FACE) || names(set_word, F_WINDOW)) {
        if (t == T_OBJECT) keep(s, names(set_word, F_FACE) ? 0 : 1, v);
    } else if (names(set_word, F_OFFSET)) {
        if (t == T_PAIR || t == T_POINT2D) keep(s, 2, v);
    } else if (names(set_word, F_PICKED)) {
        if (t == T_INTEGER) keep(s, 3, v);
    }
}

// Copies the five slots into a new block and makes its node the event's payload.
void make_block(Cell* e, const Spec& s) {
    Cell b;
    block::write_cell(&b, 5);
    for (const Cell& c : s.slots) block::append_copy(&b, &c);
    set_payload(e, cell::series_node(&b));
}

void init_spec(Spec& s) {
    for (Cell& c : s.slots) cell::make_none(&c);
    pair::init_cell(&s.slots[2], 0, 0);
    cell::make_integer(&s.slots[3], 0);
    s.any_held = false;
}

}  // namespace

void set_backend(const Backend& b) { backend = b; }

Cell build(uint32_t type, const Cell* face, const Cell* offset, const Cell* picked, const Cell* key,
           uint32_t flag_bits) {
    // The type id goes in the second word and the flag bits in the fourth. Window is never given
    // here, so only make can hold one, and a block is made only when some argument is non-null.
    Cell e{T_EVENT | HOLDS_FIELDS, type, 0, flag_bits};
    Spec s;
    init_spec(s);
    const Cell* given[5] = {face, nullptr, offset, picked, key};
    for (uint32_t k = 0; k < 5; k++)
        if (given[k]) keep(s, k, given[k]);
    if (s.any_held) make_block(&e, s);
    return e;
}

// ---- fields -------------------------------------------------------------------

int32_t field_index(const Cell* word, const Cell* value) {
    // A non-word element, or a word naming no field, falls through. For pick the value is the
    // event, so an unknown word raises script_cannot_use; eval_path passes null and gets -1.
    int32_t n = types::is_any_word(cell::type(word)) ? lookup(word, field_ids, FIELD_COUNT) : 0;
    if (n) return n;
    if (value && cell::type(value) == T_EVENT) error::raise(Err::script_cannot_use, word, value);
    return -1;
}

Cell type_word(const Cell* e) {
    Cell w;
    // Ids outside 1 to TYPE_COUNT, such as 0 from a make without type, give none.
    if (type_id(e) >= 1 && type_id(e) <= TYPE_COUNT) w = word::intern(TYPE_NAMES[type_id(e)]);
    else cell::make_none(&w);
    return w;
}

void set_type(Cell* e, const Cell* word) {
    int32_t id = lookup(word, type_ids, int32_t(TYPE_COUNT));
    if (!id) error::raise(Err::script_not_event_type, word);
    set_type_id(e, uint32_t(id));
}

uint32_t flag_bit(const Cell* word) {
    // Unknown names give 0, so OR-ing the result into the flags changes nothing.
    uint32_t id = symbol::resolve(cell::word_symbol(word));
    for (size_t i = 0; i < std::size(FLAGS); i++)
        if (flag_ids[i] == id) return FLAGS[i].bit;
    return 0;
}

const Cell* get_field(const Cell* e, int32_t field) {
    // The caller must keep field within 1 to FIELD_COUNT. Fields not listed read as a logic! from
    // FIELD_BITS, and orientation always reads none.
    switch (field) {
    case F_TYPE: answer = type_word(e); return &answer;
    case F_FACE: case F_WINDOW: case F_OFFSET: case F_PICKED: case F_KEY: return held_field(e, field);
    case F_FLAGS: return flags_field(e);
    case F_ORIENTATION: return none();
    default:
        cell::make_logic(&answer, (flags(e) & FIELD_BITS[field]) != 0);
        return &answer;
    }
}

Cell* push_value(const Cell* value) { return stack::push(value); }

// flags may be a single word or a block. Words and lit-words of the block are checked from its
// series index to its tail, and any other type answers false.
bool has_flag(const Cell* flags, const Cell* word) {
    uint32_t want = symbol::resolve(cell::word_symbol(word));
    if (cell::type(flags) == T_WORD) return symbol::resolve(cell::word_symbol(flags)) == want;
    if (cell::type(flags) != T_BLOCK) return false;
    const Cell* c = block::cell_at(flags, uint32_t(cell::series_index(flags)));
    for (const Cell* end = block::tail_cell(flags); c < end; c++) {
        uint32_t t = cell::type(c);
        if ((t == T_WORD || t == T_LIT_WORD) && symbol::resolve(cell::word_symbol(c)) == want) return true;
    }
    return false;
}

// ---- actions ------------------------------------------------------------------

const Cell* make(Cell*, Cell* spec, uint32_t) {
    // Starts with type id 0 and no flags, so a non-block spec gives an empty event.
    Cell e{T_EVENT | HOLDS_FIELDS, 0, 0, 0};
    Spec s;
    init_spec(s);
    if (cell::type(spec) == T_BLOCK) {
        uint32_t length = block::buffer_length(spec);
        // Stops one cell early so every set-word has a value. A trailing set-word is ignored, and
        // cells that are not set-words are skipped one at a time.
        for (uint32_t i = uint32_t(cell::series_index(spec)); i + 1 < length; i++) {
            const Cell* c = block::cell_at(spec, i);
            if (cell::type(c) != T_SET_WORD) continue;
            read_pair(&e, s, c, resolved(block::cell_at(spec, i + 1)));
            i++;
        }
    }
    if (s.any_held) make_block(&e, s);
    answer = e;
    return &answer;
}

int32_t form(Cell*, Cell* buffer, Cell*, int32_t limit) { return datatype::append_text(buffer, "event", 5, limit); }

int32_t mold(Cell* value, Cell* buffer, bool, bool, bool, Cell* part, int32_t limit, int32_t) {
    return form(value, buffer, part, limit);
}

// Events are equal to one another and have no order.
int32_t compare(Cell*, Cell* value2, int32_t op) {
    // Any event equals any other under ops 0, 1, 2, 7, 8, 9 and 12. Every other op, and a
    // non-event, answers -2.
    if (cell::type(value2) != T_EVENT) return -2;
    switch (op) {
    case 0: case 1: case 2: case 7: case 8: case 9: case 12: return 0;
    default: return -2;
    }
}

const Cell* pick(Cell* value, int32_t index, Cell* index_cell) {
    // A word becomes its field number; an integer is used as given. Both are range-checked, so
    // index 0 raises script_out_of_range.
    if (types::is_any_word(cell::type(index_cell))) index = field_index(index_cell, value);
    if (index < 1 || index > FIELD_COUNT) error::raise(Err::script_out_of_range, index_cell);
    return get_field(value, index);
}

const Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, int32_t, bool,
                      bool, bool, bool) {
    // A non-word element, such as an integer, gives -1 and raises script_invalid_path.
    int32_t field = field_index(element, nullptr);
    if (field < 0) error::raise(Err::script_invalid_path, path, element);
    if (!value) return get_field(parent, field);
    // Only type can be set, and only with a word!; any other set raises script_bad_path_set.
    if (field != F_TYPE || cell::type(value) != T_WORD) error::raise(Err::script_bad_path_set, path, element);
    set_type(parent, value);
    return value;
}

// ---- routines -----------------------------------------------------------------

void is_event() { cell::make_logic(stack::arg(0), cell::type(stack::arg(0)) == T_EVENT); }

// The answer overwrites argument 0.
void is_find_flag() { cell::make_logic(stack::arg(0), has_flag(stack::arg(0), stack::arg(1))); }

void send_event_os() {
    // With no send callback the answer is false without calling anything. Argument 1 is passed on
    // as its truthiness.
    bool sent = backend.send && backend.send(stack::arg(0), logic::is_truthy(stack::arg(1)));
    cell::make_logic(stack::arg(0), sent);
}

// A name already registered keeps its earlier function.
static void register_routine(const char* name, routine::Fn fn) {
    if (!routine::find(name)) routine::register_(name, fn);
}

void register_type() {
    // Ids must exist before any action or routine can compare words against them.
    intern_names();
    datatype::register_({.id = T_EVENT, .parent = 0, .name = "event!", .make = make, .form = form,
                         .mold = mold, .eval_path = eval_path, .compare = compare, .pick = pick});
    register_routine("event?", is_event);
    register_routine("send-event-os", send_event_os);
    register_routine("find-flag?", is_find_flag);
}

}  // namespace event
}  // namespace zel
