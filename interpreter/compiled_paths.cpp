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
// is looked up as field_ref looks it up, its field word bound to it first
// as the walk binds it where the walk would find the field (bind_field),
// and the record takes it; where none is found (change handlers for a
// store, an unset field, a field the object lacks, no object) the
// statement falls back and the general path walks the path.
#include "interpreter/compiled_internal.h"

#include <cstdio>
#include <cstdlib>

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
        Program::Path{uint32_t(p.literals.size() - 1), setting, &no_object, Cell{}, nullptr, nullptr});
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
        f.object = Cell{};  // no object has type 0: the first run finds the field
        f.slot = f.mark = nullptr;
    }
}

[[gnu::noinline]] Cell* find_field(const Program& p, const Program::Path& f) {
    FieldRef fr;
    const Cell* path = &p.literals[f.literal];
    if (f.head == &no_object ||
        (!field_ref(path, f.setting, &fr) && !(bind_field(path, f.setting) && field_ref(path, f.setting, &fr)))) {
        if (p.path_misses < MAX_PATH_MISSES) p.path_misses++;
        return nullptr;
    }
    f.object = *fr.object;
    f.slot = fr.slot;
    f.mark = field_mark(fr.object, fr.element);
    return fr.slot;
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
    Cell v = exec(p, in.b, frame);
    if (fell_back(v) || cell::type(&v) == T_UNSET) return FELL_BACK;
    const Program::Path& f = p.paths[in.a];
    Cell* to = field_slot(p, f);
    if (!to) return FELL_BACK;
    if (in.count && (word_class(&v) != WORD_PUSH || word_class(to) != WORD_PUSH || !keep_store(to))) return FELL_BACK;
    set_field(to, f.mark, &v);
    return v;
}

}  // namespace internal
}  // namespace compiled
}  // namespace interp
}  // namespace zel
