// Zelbin value builders: the two record readers make every value through
// these, so the checks that keep a hostile stream from building a value the
// rest of the system could trip over (a date of month 15, a word index past
// its context, a function whose context does not match its spec) live in one
// place.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/actions.h"
#include "core/block.h"
#include "core/context.h"
#include "core/function.h"
#include "core/hashtable.h"
#include "core/native.h"
#include "core/object.h"
#include "core/string.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/word.h"
#include "datatypes/binary.h"
#include "core/bitset.h"
#include "datatypes/date.h"
#include "core/error.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "core/typeset.h"
#include "datatypes/vector.h"
#include "io/zelbin_internal.h"

namespace zel {
namespace zelbin {

// A stream names the same global words again and again (the boot image some
// ten thousand times): each symbol's index there is looked up once. A name
// this read interned first, in its first spelling, has no word there yet.
uint32_t global_index_first_met(Reader& r, uint32_t symbol) {
    // The cache grows to at least symbol + 1 entries, and to twice its size when that is larger,
    // so repeated growth is amortised: size 100 and symbol 150 give max(151, 200) = 200. New
    // entries are 0, meaning not yet looked up, which is why every stored index has 1 added.
    if (symbol >= r.global_indexes.size()) r.global_indexes.resize(std::max<size_t>(symbol + 1, 2 * r.global_indexes.size()), 0);
    uint32_t known;
    // A symbol numbered above r.symbols_before that is its own canonical form was interned by this
    // read, so it gets a word added to the global context here rather than looked up.
    if (symbol > r.symbols_before && symbol::resolve(symbol) == symbol) {
        known = uint32_t(context::add_absent(context::global_node, symbol)) + 1;
    } else {
        // Otherwise a word cell is written for the symbol, and its word index gives the global
        // slot.
        Cell w;
        word::write_cell(symbol, &w);
        known = cell::word_index(&w) + 1;
    }
    uint32_t canonical = symbol::resolve(symbol);
    // A hidden slot recorded for the canonical symbol takes the place of the global index, marked
    // with HIDDEN_WORD.
    if (canonical < r.hidden_slots.size() && r.hidden_slots[canonical]) known = HIDDEN_WORD | r.hidden_slots[canonical];
    // The entry is stored under the symbol as read, not its canonical form, so each spelling gets
    // its own entry.
    return r.global_indexes[symbol] = known;
}

// A root of -1 means a plain global word. Otherwise the context is the one reached through root,
// and an index of -1 asks for a lookup by symbol; a symbol the context lacks makes the stream
// corrupt.
void bind_boot_word(Reader& r, const Place& dst, uint32_t type, uint32_t symbol, uint32_t root, int32_t index) {
    if (root == uint32_t(-1)) return make_global_word(r, dst.at(), type, symbol);
    Node ctx = context_of_reached(r, resolve(r, &root, 1));
    if (index == -1) index = context::lookup_word(ctx, symbol, true);
    if (index < 0) corrupt(r);
    *dst.at() = Cell{type, ctx, symbol, uint32_t(index)};
    // Checked even when the index came from the stream, since the stream may name a slot past the
    // context's words.
    check_word_index(r, dst.at());
}

// Bindings gathered by store_binding during a read.
std::vector<Binding> boot_bindings;

// Allowed only at depth 1 and only for word types from T_WORD through T_REFINEMENT whose slot
// exists. The value's new-line flag is dropped before the binding is kept.
void store_binding(Reader& r, const Place& word, const Cell& value) {
    Cell w = *word.at();
    if (r.depth != 1 || cell::type(&w) < T_WORD || cell::type(&w) > T_REFINEMENT) corrupt(r);
    if (!context::slot(cell::word_context(&w), cell::word_index(&w))) corrupt(r);
    Binding b{cell::word_context(&w), cell::word_index(&w), value};
    b.value.header &= ~HDR_NEW_LINE;
    boot_bindings.push_back(b);
    r.bound_value = true;
}

// An index of -1, not yet looked up, passes. Any other index must lie below the context's word
// count: with three words, 0 to 2 pass and 3 is corrupt.
void check_word_index(Reader& r, const Cell* word) {
    int32_t index = cell::word_index(word);
    if (index == -1) return;
    if (index < 0 || uint32_t(index) >= context::word_count(context::cell_of(cell::word_context(word)))) corrupt(r);
}

// Each symbol must be newly added at its own position: for [a b a], the third lookup finds a
// already present, and the stream is corrupt. The value count is then set to n, either as the
// stack count or as n cells between head and tail.
Node make_context(Reader& r, uint32_t kind, bool on_stack, bool self, const std::vector<uint32_t>& symbols) {
    uint32_t n = uint32_t(symbols.size());
    Node ctx = context::create(n, on_stack, self, 0, kind);
    for (uint32_t i = 0; i < n; i++) {
        int32_t added = -1;
        if (context::lookup_word_in(ctx, symbols[i], false, &added) >= 0 || added != int32_t(i)) corrupt(r);
    }
    Cell* cc = context::cell_of(ctx);
    if (on_stack) {
        cell::set_context_stack_count(cc, n);
    } else {
        SeriesBuffer* values = node::buffer(cell::context_values(cc));
        values->tail = values->head + n * uint32_t(sizeof(Cell));
    }
    return ctx;
}

// Under a codec the class id is stored as -1. The context's owner is set to the same cell, so the
// two agree.
void place_object(Reader& r, const Place& dst, Node ctx, int32_t class_id) {
    Cell obj{T_OBJECT, ctx, r.codec ? uint32_t(-1) : uint32_t(class_id), 0};
    *context::owner_of(ctx) = obj;
    *dst.at() = obj;
}

// When handlers are wanted, the object's own context becomes its change-handler record.
void finish_object(const Place& dst, bool handlers) {
    if (!handlers) return;
    Cell obj = *dst.at();
    object::set_handlers(&obj, cell::object_context(&obj));
    *dst.at() = obj;
}

// Even an empty block gets room for one cell.
static Node new_block_node(uint32_t n) { return series::new_cells(std::max(n, 1u)); }

// The extra block is given its full EXTRA_CELLS length, with the body block stored at EXTRA_BODY.
// The body node is returned for the reader to fill, and the spec is filled through the function
// cell.
Node place_function(const Place& dst, Node ctx, uint32_t spec_cells, uint32_t body_cells) {
    Node spec = new_block_node(spec_cells);
    Node body = new_block_node(body_cells);
    Node extra = series::new_cells_unset(function::EXTRA_CELLS);
    SeriesBuffer* eb = node::buffer(extra);
    eb->tail = eb->head + function::EXTRA_CELLS * uint32_t(sizeof(Cell));
    cell::make_series(series::record_cells(eb) + function::EXTRA_BODY, T_BLOCK, body);
    Cell fn{T_FUNCTION, ctx, spec, extra};
    *context::owner_of(ctx) = fn;
    *dst.at() = fn;
    return body;
}

// Part 1 replaces the body held in the extra block with the given node and index, and the function
// cell is not stored back. Any other part replaces the spec, which changes the cell, so both the
// owner and dst are rewritten.
void set_function_part(const Place& dst, uint32_t part, const Cell& block) {
    Cell fn = *dst.at();
    if (part == 1) {
        Cell body;
        cell::make_series(&body, T_BLOCK, cell::series_node(&block), cell::series_index(&block));
        function::extra(&fn)[function::EXTRA_BODY] = body;
        return;
    }
    cell::set_callable_spec(&fn, cell::series_node(&block));
    *context::owner_of(cell::callable_context(&fn)) = fn;
    *dst.at() = fn;
}

// The argument words of a spec, in order, must be the words of the context:
// the evaluator lays a call's frame out from the spec and reads it through
// the context.
static bool is_spec_word(uint32_t t) { return t == T_WORD || t == T_GET_WORD || t == T_LIT_WORD || t == T_REFINEMENT; }

// Word, get-word, lit-word and refinement cells of the spec are matched in order against the
// context's words by symbol, and other cells are skipped. A spec [a /b c] with words a b c passes;
// a spec [a] with words a b stops with k = 1 ≠ 2 and is corrupt.
void check_function(Reader& r, const Place& dst) {
    Cell fn = *dst.at();
    const Cell* cc = context::cell_of(cell::callable_context(&fn));
    uint32_t words = context::word_count(cc), k = 0;
    SeriesBuffer* spec = node::buffer(cell::callable_spec(&fn));
    for (uint32_t i = 0; i < series::length(spec); i++) {
        const Cell* c = series::cells(node::buffer(cell::callable_spec(&fn))) + i;
        if (!is_spec_word(cell::type(c))) continue;
        if (k >= words || cell::word_symbol(context::word_at(cc, int32_t(k))) != cell::word_symbol(c)) corrupt(r);
        k++;
    }
    if (k != words) corrupt(r);
}

// The cell at dst must already hold the spec block. Index 0 is refused. Actions may reach
// ACTION_COUNT; a native index must be below the table's fill and name a routine. The spec is
// rewound to its head.
void finish_native(Reader& r, const Place& dst, uint32_t type, uint32_t index) {
    Cell spec = *dst.at();
    if (cell::type(&spec) != T_BLOCK || index < 1) corrupt(r);
    if (type == T_ACTION ? index > ACTION_COUNT : (index >= natives::table.fill || !natives::routine(index))) {
        corrupt(r);
    }
    cell::set_series_index(&spec, 0);
    native::write_cell(dst.at(), type, index, &spec);
}

// A function keeps its unwrapped cell in EXTRA_OP_SELF. The header's type byte becomes T_OP, and
// the old type moves to bits 16-23: a function (24) gives T_OP | 24 << 16.
void finish_op(Reader& r, const Place& dst) {
    Cell c = *dst.at();
    uint32_t t = cell::type(&c);
    if (t != T_NATIVE && t != T_ACTION && t != T_FUNCTION) corrupt(r);
    if (t == T_FUNCTION) function::extra(&c)[function::EXTRA_OP_SELF] = c;
    c.header = (c.header & ~(HDR_TYPE_MASK | HDR_OP_TYPE_MASK)) | T_OP | (t << HDR_OP_TYPE_SHIFT);
    *dst.at() = c;
}

// Code 302 gives category 3 and position 4, and that position must lie below the category object's
// word count. The error's values node is returned for the reader to fill.
Node place_error(Reader& r, const Place& dst, uint32_t code) {
    uint32_t category = code / 100, position = code % 100 + 2;
    if (code > 0xFFFF || category >= error::category_count()) corrupt(r);
    const Cell* members = error::category(category);
    if (cell::type(members) != T_OBJECT || position >= object::count_words(members)) corrupt(r);
    Cell e = *error::build(Err(code));
    *dst.at() = e;
    return cell::context_values(context::cell_of(cell::object_context(&e)));
}

// A map's table is sized for n / 2 entries because its block holds key/value pairs. The block node
// is returned for the reader to fill.
Node place_keyed(const Place& dst, uint32_t type, uint32_t n, uint32_t head) {
    Node b = new_block_node(n);
    Cell c{type, head, b, 0};
    // The (empty) table is made at once, so that a copy of the value met
    // inside its own contents shares the table that finish fills.
    Cell keys{T_BLOCK, 0, b, 0};
    if (type == T_HASH) cell::set_series_extra(&c, hashtable::make(n, &keys, hashtable::KIND_HASH, 0));
    else cell::set_series_extra(&c, hashtable::make(n / 2, &keys, hashtable::KIND_MAP, 0));
    *dst.at() = c;
    return b;
}

void finish_hash(const Place& dst) { hashtable::put_block(cell::series_extra(dst.at()), 0, 1); }

// The cells must form pairs, and each key must be a type maps allow. Word, lit-word and get-word
// keys become set-words, and new-line flags are dropped. The table must end with one entry per
// pair, so keys the table merges make the stream corrupt.
void finish_map(Reader& r, const Place& dst) {
    Cell m = *dst.at();
    Cell pairs{T_BLOCK, 0, cell::series_node(&m), 0};
    uint32_t n = block::buffer_length(&pairs);
    if (n % 2) corrupt(r);
    for (uint32_t i = 0; i < n; i += 2) {
        Cell* key = block::writable_cell_at(&pairs, i);
        uint32_t t = cell::type(key);
        if (!map::is_key_type_allowed(t)) corrupt(r);
        if (t == T_WORD || t == T_LIT_WORD || t == T_GET_WORD) cell::set_type(key, T_SET_WORD);
        key->header &= ~HDR_NEW_LINE;
        block::writable_cell_at(&pairs, i + 1)->header &= ~HDR_NEW_LINE;
    }
    hashtable::put_block(cell::series_extra(&m), 0, 2);
    if (hashtable::record(cell::series_extra(&m))->count != n / 2) corrupt(r);
}

// The copy is skipped for size 0, where bytes need not point anywhere.
static void fill_units(Node n, const uint8_t* bytes, uint32_t size) {
    SeriesBuffer* b = node::buffer(n);
    if (size) std::memcpy(series::raw_bytes(b), bytes, size);
    b->tail = b->head + size;
}

// Each 4-byte unit must be a Unicode code point, at most 0x10FFFF. The header is set to the bare
// type, with no flags.
void place_string(Reader& r, const Place& dst, uint32_t type, uint32_t head, const uint8_t* bytes,
                  uint32_t count, uint32_t unit) {
    if (unit == 4) {
        for (uint32_t i = 0; i < count; i++) {
            if (get32(bytes + 4 * i) > 0x10FFFF) corrupt(r);
        }
    }
    Cell c;
    string::make_buffer_at(&c, std::max(count, 1u), unit);
    fill_units(cell::series_node(&c), bytes, count * unit);
    c.header = type;
    cell::set_series_index(&c, head);
    *dst.at() = c;
}

void place_binary(const Place& dst, uint32_t head, const uint8_t* bytes, uint32_t count) {
    Cell c;
    binary::init_empty(&c, count);
    fill_units(cell::series_node(&c), bytes, count);
    cell::set_series_index(&c, head);
    *dst.at() = c;
}

// The size is computed in size_t so that width × height × 4 does not wrap in 32 bits. The copy is
// skipped when image::pixels answers null.
void place_image(const Place& dst, uint32_t head, uint32_t width, uint32_t height, const uint8_t* bytes) {
    Cell c;
    image::init_cell(&c, width, height);
    if (uint32_t* p = image::pixels(&c)) std::memcpy(p, bytes, size_t(width) * height * 4);
    cell::set_series_index(&c, head);
    *dst.at() = c;
}

// Float and percent vectors take widths of 4 or 8, and other element types take 1, 2 or 4: a float
// vector of width 2 is corrupt.
void place_vector(Reader& r, const Place& dst, uint32_t head, uint32_t element_type, uint32_t width,
                  const uint8_t* bytes, uint32_t count) {
    if (!vector::is_element_type(element_type)) corrupt(r);
    bool is_real = element_type == T_FLOAT || element_type == T_PERCENT;
    if (is_real ? (width != 4 && width != 8) : (width != 1 && width != 2 && width != 4)) corrupt(r);
    Cell c;
    vector::init_cell(&c, element_type, width, std::max(count, 1u));
    fill_units(cell::series_node(&c), bytes, count * width);
    cell::set_series_index(&c, head);
    *dst.at() = c;
}

void place_bitset(const Place& dst, const uint8_t* bytes, uint32_t count, bool complemented) {
    Cell c;
    bitset::write_cell(&c, count, 0);
    fill_units(cell::series_node(&c), bytes, count);
    // SER_COMPLEMENT records a complemented bitset.
    if (complemented) series::set_flags(cell::series_node(&c), SER_COMPLEMENT);
    *dst.at() = c;
}

// The day is checked against the length of that month in that year. A time, when present, must be
// finite, so NaN and infinities are refused.
void check_date(Reader& r, uint32_t packed, bool timed, double time) {
    int32_t month = date::month_of(packed), day = date::day_of(packed);
    if (month < 1 || month > 12 || day < 1 || day > date::month_length(date::year_of(packed), month)) corrupt(r);
    if (timed && !std::isfinite(time)) corrupt(r);
}

// Byte 0 is the currency. The other eleven bytes each hold two decimal digits, one per nibble, so
// any nibble above 9 is corrupt.
void check_money(Reader& r, const uint8_t bytes[12]) {
    if (bytes[0] > money::currency_count()) corrupt(r);
    for (int i = 1; i < 12; i++) {
        if ((bytes[i] >> 4) > 9 || (bytes[i] & 15) > 9) corrupt(r);
    }
}

// No bit may be set for ids from TYPE_COUNT up to 95.
void check_typeset(Reader& r, const Cell* ts) {
    for (uint32_t t = TYPE_COUNT; t < 96; t++) {
        if (typeset::has(ts, t)) corrupt(r);
    }
}

void check_char(Reader& r, uint32_t code_point) {
    if (code_point > 0x10FFFF) corrupt(r);
}

// A head may equal the length, which places it at the tail.
void check_head(Reader& r, uint32_t head, uint32_t length) {
    if (head > length) corrupt(r);
}

}  // namespace zelbin
}  // namespace zel
