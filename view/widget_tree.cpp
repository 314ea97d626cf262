// The widget registry, window records, offsets and hit testing.
#include "view/widget_tree.h"

#include <memory>

#include "core/context.h"
#include "core/handle.h"
#include "core/symbol.h"
#include "core/word.h"
#include "kernel/collector.h"
#include "kernel/memory.h"
#include "kernel/raise.h"
#include "view/render_face.h"
#include "view/route.h"

namespace zel {
namespace view {

// Keeps every widget in a registry of slots and hands out ids that are the slot's generation
// shifted above ID_SLOT_BITS, or'd with the 1-based slot. make_widget reuses the most recently
// freed slot or adds a slot, growing the chunks as needed, and bumps that slot's generation.
// widget_at accepts an id only when it equals the id stored in its slot, so freed and reused slots
// reject old ids. On the first make, the collector is given mark_widgets, which marks each live
// widget's face and text node. The offset helpers walk parent ids up to the first window widget,
// and the facet helpers read object fields by symbol.
TreeState tree;

namespace {

// Slots sit in chunks that never move, so a Widget* stays good while other
// widgets are made and freed; nothing is allocated before the first widget.
constexpr uint32_t CHUNK = 256;
struct Registry {
    std::vector<std::unique_ptr<Widget[]>> chunks;
    uint32_t slots = 0;                 // slots made
    // Generations outlive the widgets, so a slot's next widget gets a new id.
    std::vector<uint32_t> generations;  // per slot, of its last widget
    std::vector<uint32_t> free_slots;   // 1-based slot numbers
    uint32_t live = 0;
    bool marked = false;
    // Slot 257, for example, is chunk 1, entry 0.
    Widget& at(uint32_t slot) { return chunks[(slot - 1) / CHUNK][(slot - 1) % CHUNK]; }
};
Registry registry;

void mark_widgets() {
    for (uint32_t slot = 1; slot <= registry.slots; slot++) {
        Widget& w = registry.at(slot);
        // A freed slot is reset to a zero widget, so its id of 0 skips it here.
        if (!w.id) continue;
        if (w.face.header) collector::mark_cells(&w.face, &w.face + 1);
        if (w.ui) collector::keep(&w.ui);
    }
}

int32_t no_update(Widget*) { return 0; }
void default_render(Widget* w, int32_t x, int32_t y) { render_face(x, y, w, RENDER_ESCAPES); }
int32_t no_event(Widget*, uint32_t, const EventRecord&) { return 0; }

uint32_t next_generation(uint32_t generation) {
    // The generation lives in the 12 bits above the slot: after 4095 it wraps to 1, never 0.
    return generation >= (0xFFFFFFFFu >> ID_SLOT_BITS) ? 1 : generation + 1;
}

}  // namespace

WindowRecord* window_record(WidgetId window) {
    for (WindowRecord& r : tree.windows) {
        if (r.root == window) return &r;
    }
    return nullptr;
}

Widget* make_widget(WidgetId parent, const Cell* face) {
    if (!registry.marked) {
        collector::register_(mark_widgets);
        registry.marked = true;
    }
    uint32_t slot;
    if (!registry.free_slots.empty()) {
        slot = registry.free_slots.back();
        registry.free_slots.pop_back();
    } else {
        // The slot number must fit the 20 slot bits of an id.
        if (registry.slots >= ID_SLOT_MASK) error::raise(Err::internal_no_memory);
        // A new chunk is added whenever the slot count reaches a multiple of 256, so the new slot
        // always has a chunk to land in.
        if (registry.slots % CHUNK == 0) registry.chunks.emplace_back(new Widget[CHUNK]());
        registry.generations.push_back(0);
        slot = ++registry.slots;
    }
    // A slot's first widget gets generation 1, and each reuse gets the next one.
    uint32_t generation = registry.generations[slot - 1] = next_generation(registry.generations[slot - 1]);
    Widget& w = registry.at(slot);
    w = Widget{};
    w.id = generation << ID_SLOT_BITS | slot;
    w.parent = parent;
    w.update = no_update;
    w.render = default_render;
    w.event = no_event;
    if (face) w.face = *face;
    registry.live++;
    return &w;
}

Widget* clone_widget(const Widget* w) {
    Widget copy = *w;
    Widget* clone = make_widget(w->parent, nullptr);
    // The copy keeps the parent, flags, handlers, face and both cell vectors; only the id is the
    // clone's own.
    copy.id = clone->id;
    *clone = std::move(copy);
    return clone;
}

void remove_window(WidgetId window) {
    for (size_t i = 0; i < tree.windows.size(); i++) {
        if (tree.windows[i].root == window) {
            tree.windows.erase(tree.windows.begin() + ptrdiff_t(i));
            break;
        }
    }
    if (tree.current_window == window) tree.current_window = 0;
}

void free_widget(WidgetId id) {
    Widget* w = widget_at(id);
    if (!w) return;
    if (is_window(w)) remove_window(id);
    forget_widget(id);
    std::vector<CharCell>().swap(w->image);
    std::vector<CharCell>().swap(w->run);
    *w = Widget{};
    // The freed slot is the next to be reused, since make_widget takes free slots from the back.
    registry.free_slots.push_back(id & ID_SLOT_MASK);
    registry.live--;
}

Widget* widget_at(WidgetId id) {
    uint32_t slot = id & ID_SLOT_MASK;
    // Slot 0 and slots never made give null before any chunk is read.
    if (slot == 0 || slot > registry.slots) return nullptr;
    Widget* w = &registry.at(slot);
    // Any id whose generation or slot contents differ from the stored id finds nothing.
    return w->id == id ? w : nullptr;
}

uint32_t live_count() { return registry.live; }

void set_far_corner(Widget* w, float width, float height) {
    w->x2 = w->x + width;
    w->y2 = w->y + height;
}

// The float extents are truncated toward zero.
IntPair widget_size(const Widget* w) { return IntPair{int32_t(w->x2 - w->x), int32_t(w->y2 - w->y)}; }
IntPair widget_offset(const Widget* w) { return IntPair{int32_t(w->x), int32_t(w->y)}; }

bool is_window(const Widget* w) { return w->type && symbol::resolve(w->type) == symbol::resolve(syms().window); }

IntPair absolute_offset(const Widget* w) {
    float x = 0, y = 0;
    // The window's own offset is not added, and a parent id of 0 or a stale parent ends the walk.
    while (w && !is_window(w)) {
        x += w->x;
        y += w->y;
        w = widget_at(w->parent);
    }
    return IntPair{int32_t(x), int32_t(y)};
}

void to_local(const Widget* w, float* x, float* y) {
    while (w && !is_window(w)) {
        *x -= w->x;
        *y -= w->y;
        w = widget_at(w->parent);
    }
}

Pane pane_of(const Widget* w) {
    const Cell* pane = facet(&w->face, syms().pane);
    if (cell::type(pane) != T_BLOCK) return Pane{nullptr, nullptr};
    SeriesBuffer* b = node::buffer(cell::series_node(pane));
    const Cell* head = series::cells(b);
    uint32_t count = (b->tail - b->head) / uint32_t(sizeof(Cell));
    uint32_t index = uint32_t(cell::series_index(pane));
    // An index past the tail is clamped to it, which gives an empty pane.
    if (index > count) index = count;
    return Pane{head + index, head + count};
}

Widget* child_at(const Widget* w, float x, float y) {
    Pane pane = pane_of(w);
    // The walk runs from the tail back, so the face listed last is tested first; a child spanning
    // x from 2 to 5 holds columns 2, 3 and 4.
    for (const Cell* face = pane.tail; face != pane.head;) {
        Widget* child = view::is_face_handle(--face);
        // Faces without a live widget and hidden widgets are passed over.
        if (!child || is_flag(child, WF_HIDDEN)) continue;
        if (x >= child->x && x < child->x2 && y >= child->y && y < child->y2) return child;
    }
    return nullptr;
}

const Cell* read_facet(const Cell* object, uint32_t symbol) {
    if (cell::type(object) != T_OBJECT) return nullptr;
    Node ctx = cell::object_context(object);
    int32_t index = context::lookup_word(ctx, symbol, true);
    return index < 0 ? nullptr : context::slot(ctx, index);
}

Cell* facet_slot(const Cell* object, uint32_t symbol) {
    Cell* slot = const_cast<Cell*>(read_facet(object, symbol));
    if (slot) context::note_store(slot);  // its callers store over what it holds
    return slot;
}

const Cell* facet(const Cell* object, uint32_t symbol) {
    const Cell* slot = facet_slot(object, symbol);
    // Code that only reads facets always gets a cell, the none cell when the field is missing.
    return slot ? slot : &statics::none_cell;
}

Cell* view_member(const char* name) {
    // The word is interned once, but its value is read at every call, so a new system object is
    // seen.
    static Cell system_word = word::intern("system");
    const Cell* system = word::get_value(&system_word);
    if (!system) return nullptr;
    Cell* view = facet_slot(system, symbol::intern("view"));
    return view ? facet_slot(view, symbol::intern(name)) : nullptr;
}

const FacetSymbols& syms() {
    static FacetSymbols s{};
    // A type symbol of 0 means the symbols are not interned yet.
    if (!s.type) {
        s = FacetSymbols{symbol::intern("type"),    symbol::intern("text"),      symbol::intern("color"),
                         symbol::intern("para"),    symbol::intern("font"),      symbol::intern("options"),
                         symbol::intern("draw"),    symbol::intern("pane"),      symbol::intern("state"),
                         symbol::intern("hint"),    symbol::intern("align"),     symbol::intern("v-align"),
                         symbol::intern("wrap?"),   symbol::intern("left"),      symbol::intern("center"),
                         symbol::intern("right"),   symbol::intern("top"),       symbol::intern("middle"),
                         symbol::intern("bottom"),  symbol::intern("window"),    symbol::intern("rich-text")};
    }
    return s;
}


view::Widget* is_face_handle(const Cell* face) {
    const Cell* state = view::facet(face, view::syms().state);
    if (cell::type(state) != T_BLOCK) return nullptr;
    SeriesBuffer* b = node::buffer(cell::series_node(state));
    uint32_t count = (b->tail - b->head) / uint32_t(sizeof(Cell));
    uint32_t index = uint32_t(cell::series_index(state));
    // A state block whose index is at or past its tail has no first cell to hold a handle.
    if (index >= count) return nullptr;
    const Cell* first = series::cells(b) + index;
    if (cell::type(first) != T_HANDLE) return nullptr;
    // A handle whose widget was freed gives null here, since widget_at rejects stale ids.
    return view::widget_at(handle::value_of(first));
}

}  // namespace view
}  // namespace zel
