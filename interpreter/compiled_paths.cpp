// Field paths in compiled programs: an object's field read (o/x) or stored
// into (o/x: value), the object held by a word of the global context or of
// an object, or in a loop's block by a word of the running function it
// stands in (see compiled.h for what a program assumes).
//
// A path's cells are read as code: its buffer is marked like a block's, so
// that a change of its cells or extent counts the epoch (the walk's
// rebinding of its field word to another object does not: see
// series::binding_cells). Its head word's slot is found when the program
// is stamped. The object that word holds may change at any time without
// the epoch moving (a store of a plain value does not count it), so each
// record keeps the object it last found the field for, with the field's
// slot and its word in the object's symbol block: while the word holds
// that object, bit for bit, the walk would find the same slot (by the
// field word's symbol in that object; an object's values and symbol block
// stay put while the epoch stands, a field added or not). Another object
// is looked up as the walk looks it up, its field word bound to it as the
// walk binds it where it finds the field (bind_field), and the record
// takes it; the position the field was found at last is tried first (a
// path walked over a block of objects made alike: the word there the field
// word's own); where none is found (change handlers for a
// store, an unset field, a field the object lacks, no object) the
// statement falls back and the general path walks the path.
//
// Beside them: the fields named through `in` (get in o 'x, set in o 'x v),
// each site's record keeping the object context it last found the field
// in; and the stores of a body's set-words bound to its object's fields
// (a method's x: x + 1), whose slots are found when the program is
// stamped, the object's change handlers looked at each store.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/native_ids.h"
#include "interpreter/compiled_compile.h"
#include "interpreter/compiled_internal.h"
#include "interpreter/eval_blocks_internal.h"

namespace zel {
namespace interp {
namespace compiled {
namespace internal {

namespace {

// Past this many fields not found since the program was first made, its
// paths are refused: an object word that keeps changing to objects that
// lack the field, hold it unset or tell its changes would send every run
// to the general walk.
constexpr uint8_t MAX_PATH_MISSES = 3;

// A head slot that holds no object: a record whose word has none found.
const Cell no_object{T_NONE, 0, 0, 0};

const Cell* path_cells(const Cell* path) {
    return series::cells(code_buffer(path)) + cell::series_index(path);
}

}  // namespace

int32_t path_record(Program& p, const Cell* path, Node own, bool setting) {
    SeriesBuffer* b = code_buffer(path);
    uint32_t start = uint32_t(cell::series_index(path));
    if (cell_count(b) != start + 2 || p.path_misses >= MAX_PATH_MISSES) return -1;
    const Cell* head = series::cells(b) + start;
    if (cell::type(head) != T_WORD || cell::type(head + 1) != T_WORD) return -1;
    if (!lookup(head, own) && !(p.block && frame_slot(head))) return -1;
    // Taken when it names a field now (a refinement's path does not).
    FieldRef fr;
    Cell bound;
    if (!field_by_symbol(path, setting, &bound, &fr) || (!setting && word_class(fr.slot) != WORD_PUSH)) return -1;
    mark_read(p, path);
    p.literals.push_back(*path);
    p.paths.push_back(
        Program::Path{uint32_t(p.literals.size() - 1), UINT16_MAX, setting, &no_object, Cell{}, nullptr, nullptr});
    return int32_t(p.paths.size() - 1);
}

void find_paths(Program& p) {
    for (Program::Path& f : p.paths) {
#ifdef ZEL_CHECK_FORMS
        if (f.literal >= p.literals.size() || !types::is_any_path(cell::type(&p.literals[f.literal]))) {
            std::fprintf(stderr, "zel: a compiled path record names no path\n");
            std::abort();
        }
#endif
        const Cell* head = path_cells(&p.literals[f.literal]);
        const Cell* slot = lookup(head, 0);
        if (!slot && p.block && frame_word(head)) slot = frame_found(p, head);
        f.head = slot ? slot : &no_object;
    }
    forget_fields(p);
}

void forget_fields(Program& p) {
    for (Program::Path& f : p.paths) {
        f.object = Cell{};  // no object has type 0: the first run finds the field
        f.slot = f.mark = nullptr;
    }
    for (Program::InField& f : p.in_fields) f.ctx = 0;
}

// Found as the walk finds it, its field word bound to the object; at the
// position it was found at last first (objects made alike, a path walked
// over a block of them).
[[gnu::noinline]] Cell* find_field(const Program& p, const Program::Path& f) {
    FieldRef fr;
    Cell bound;
    const Cell* path = &p.literals[f.literal];
    if (f.head == &no_object || !bind_field(path, f.head, f.setting, f.at, &bound, &fr)) {
        if (p.path_misses < MAX_PATH_MISSES) p.path_misses++;
        return nullptr;
    }
    f.object = *fr.object;
    f.slot = fr.slot;
    f.mark = field_mark(fr.object, fr.element);
    f.at = uint16_t(std::min(cell::word_index(fr.element), int32_t(UINT16_MAX)));
    return fr.slot;
}

void find_field_set(Program::FieldSet& f, const Cell* w, const Cell* found) {
    Node ctx = cell::word_context(w);
    const Cell* cc = context::cell_of(ctx);
    if (context::kind_of(cc) != context::KIND_OBJECT) return;
    f.slot = const_cast<Cell*>(found);
    f.mark = context::word_at(cc, cell::word_index(w));
    f.owner = context::owner_of(ctx);
}

#ifdef ZEL_CHECK_FORMS
void check_field(const Program& p, const Program::Path& f) {
    FieldRef fr;
    Cell bound;
    bool found = field_by_symbol(&p.literals[f.literal], f.setting, &bound, &fr);
    // A field read may have been unset since (the read refuses it).
    if ((found || f.setting) && (!found || fr.slot != f.slot || field_mark(fr.object, fr.element) != f.mark)) {
        std::fprintf(stderr, "zel: a compiled field slot is stale\n");
        std::abort();
    }
}
#endif

[[gnu::noinline]] Cell read_field(const Program& p, uint32_t path) {
    const Cell* v = field_slot(p, p.paths[path]);
    return v && word_class(v) == WORD_PUSH ? *v : FELL_BACK;
}

// The value is computed first, as the general path computes it before it
// finds the field; nothing is done when either falls back (an unset value
// is the general path's to refuse).
[[gnu::noinline]] Cell store_field(const Program& p, const Ins& in, Cell* frame) {
    Cell v;
    bool pushed = int_stored(p, in.b, frame, &v);  // an integer
    if (!pushed) {
        v = stored_value(p, in.b, frame);
        if (fell_back(v) || cell::type(&v) == T_UNSET) return FELL_BACK;
        pushed = word_class(&v) == WORD_PUSH;
    }
    const Program::Path& f = p.paths[in.a];
    Cell* to = field_slot(p, f);
    if (!to) return FELL_BACK;
    if (in.count && (!pushed || word_class(to) != WORD_PUSH || !keep_store(to))) return FELL_BACK;
    set_field(to, f.mark, &v);
    return v;
}

// ---- get in o 'x, set in o 'x v ----------------------------------------------------------

// `in` binds the word to the object's field of its symbol (any spelling),
// and get and set read and store through that binding: a field read and a
// field store, its object held by one of the function's own words or by a
// word of the global context or an object (holding one when compiled).
// The cells after the lit-word are the next expression's, or set's value:
// a word there holding an op! now would take the lit-word as its left
// operand, and leaves the call to the native (a word of the function's
// own never holds one; another's becoming one is checked where it is
// read, as for any expression's end).
uint32_t Compiler::in_field(const Cell* c, uint32_t n, uint32_t* pos, bool setting) {
    const uint32_t at = *pos;
    if (at + 3 + uint32_t(setting) > n || cell::type(c + at) != T_WORD || cell::type(c + at + 1) != T_WORD ||
        cell::type(c + at + 2) != T_LIT_WORD)
        return NONE;
    const Cell* native = lookup(c + at, ctx);
    if (!native || cell::type(native) != T_NATIVE || cell::callable_index(native) != NAT_in) return NONE;
    auto held = [&](const Cell* w) {
        const Cell* v = lookup(w, ctx);
        return !v && p.block ? frame_slot(w) : v;
    };
    const Cell* object = c + at + 1;
    if (cell::word_context(object) != ctx) {
        const Cell* v = held(object);
        if (!v || cell::type(v) != T_OBJECT) return NONE;
    }
    const Cell* after = c + at + 3;
    if (at + 3 < n && cell::type(after) == T_WORD && cell::word_context(after) != ctx) {
        const Cell* v = held(after);
        if (v && cell::type(v) == T_OP) return NONE;
    }
    named(c + at);  // `in`: a store over it counts the epoch
    *pos = at + 1;
    bool last;
    uint32_t held_object = primary(c, n, pos, &last);  // I_LOCAL or I_GLOBAL
    if (failed) return 0;
    ++*pos;  // the lit-word
    p.in_fields.push_back(Program::InField{cell::word_symbol(c + at + 2), 0, nullptr, nullptr, nullptr});
    const uint32_t record = uint32_t(p.in_fields.size() - 1);
    if (!setting) return emit(Ins{I_IN_GET, 0, 0, 0, held_object, record, 0});
    return field_value_store(c, n, pos, 8, Ins{I_IN_SET, 0, 0, 0, held_object, 0, record});  // set's cell, frame and arguments
}

namespace {

// The field `in` finds in the object that instruction x gives (null for
// any other value, or a field the object lacks), the record taking it.
[[gnu::noinline]] Cell* find_in_field(const Program::InField& f, Node ctx) {
    const Cell* cc = context::cell_of(ctx);
    if (context::is_on_stack(cc) || !context::has_values(cc)) return nullptr;
    int32_t i = context::lookup_word(ctx, f.symbol, true);
    if (i < 0) return nullptr;
    f.ctx = ctx;
    f.slot = context::value_at(ctx, i);
    f.mark = context::word_at(cc, i);
    f.owner = context::owner_of(ctx);
    return f.slot;
}

[[gnu::always_inline]] inline Cell* in_slot(const Program& p, const Program::InField& f, uint32_t x, Cell* frame) {
    Cell object = direct_value(p, x, frame);
    if (cell::type(&object) != T_OBJECT) return nullptr;  // a fall back too (type 0)
    Node ctx = cell::object_context(&object);
    return ctx == f.ctx ? f.slot : find_in_field(f, ctx);
}

}  // namespace

Cell* in_field_now(const Program& p, uint32_t r, const Cell* head, bool setting) {
    const Program::InField& f = p.in_fields[r];
    if (cell::type(head) != T_OBJECT) return nullptr;
    Node ctx = cell::object_context(head);
    Cell* slot = ctx == f.ctx ? f.slot : find_in_field(f, ctx);
    return slot && !(setting && cell::object_handlers(f.owner) != 0) ? slot : nullptr;
}

[[gnu::noinline]] Cell in_get(const Program& p, const Ins& in, Cell* frame) {
    const Cell* v = in_slot(p, p.in_fields[in.b], in.a, frame);
    return v && word_class(v) == WORD_PUSH && cell::type(v) != T_UNSET ? *v : FELL_BACK;
}

// The object and its field first, as `in` finds them before set's value
// is computed (the value's calls may find the record another object's);
// nothing is done where any falls back, where the object tells its
// changes (a handler's code, or its error) or the value is not one a word
// simply pushes (an unset is set's error).
[[gnu::noinline]] Cell in_set(const Program& p, const Ins& in, Cell* frame) {
    const Program::InField& f = p.in_fields[in.c];
    Cell* to = in_slot(p, f, in.a, frame);
    if (!to) return FELL_BACK;
    Cell* mark = f.mark;
    const Cell* owner = f.owner;
    Cell v;
    if (!int_stored<false, true>(p, in.b, frame, &v)) {
        v = stored_value(p, in.b, frame);
        if (fell_back(v) || word_class(&v) != WORD_PUSH || cell::type(&v) == T_UNSET) return FELL_BACK;
    }
    if (cell::object_handlers(owner) != 0 || word_class(to) != WORD_PUSH || (in.count && !keep_store(to)))
        return FELL_BACK;
    set_field(to, mark, &v);
    return v;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
