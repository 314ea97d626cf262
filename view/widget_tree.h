// The backend's widgets: one record per shown face, kept in one registry and
// named by an id that carries a generation count, so a handle kept in a
// face's `state` after its widget was freed is recognised as stale instead of
// being followed. Widgets form a tree parallel to the face tree: a widget's
// children are the widgets of the faces in its face's `pane`. Also the window
// records, hit testing, the extents of widgets and their offsets.
//
// A widget keeps a copy of its face value and the node of its rendered text;
// the registry marks both for the collector. Slots sit in chunks of 256 that
// never move, so a Widget* stays good while other widgets are made; the
// children are not stored but read from the face's pane at each walk.
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/cell.h"
#include "view/cells.h"

namespace zel {
namespace view {

// A widget id: the slot (1-based) in the low 20 bits, the slot's generation
// (never 0) above. 0 names no widget.
using WidgetId = uint32_t;
constexpr uint32_t ID_SLOT_BITS = 20;
constexpr uint32_t ID_SLOT_MASK = (1u << ID_SLOT_BITS) - 1;

// Widget flags.
constexpr uint32_t WF_HIDDEN = 0x20000;       // skipped by hit testing and rendering
constexpr uint32_t WF_DISABLED = 0x40000;     // receives no key, mouse or timer event
constexpr uint32_t WF_ALL_OVER = 0x100000;    // receives over events even when a descendant handled them
constexpr uint32_t WF_CARET = 0x200000;       // shows the terminal cursor while focused
constexpr uint32_t WF_FOCUSABLE = 0x400000;
constexpr uint32_t WF_AWAY = 0x1000000;       // the pointer left it while it held the capture
constexpr uint32_t WF_FOCUSED = 0x2000000;
constexpr uint32_t WF_FULL_SCREEN = 0x40000000;  // the window owns the whole terminal
constexpr uint32_t WF_CARET_ANCHOR = 0x80000000; // a base marking where another face's caret shows

struct Widget;
struct EventRecord;  // view/route.h
using UpdateFn = int32_t (*)(Widget* w);
// Renders the widget with its top-left cell at buffer column x, row y.
using RenderFn = void (*)(Widget* w, int32_t x, int32_t y);
// The kind's own reaction to an input event; non-zero when handled.
using EventFn = int32_t (*)(Widget* w, uint32_t event_type, const EventRecord& event);

struct Widget {
    WidgetId id;
    uint32_t type;   // symbol of the face's type word, canonical
    uint32_t flags;  // WidgetFlag bits
    float x, y;      // offset in cells, relative to the parent widget
    float x2, y2;    // far corner: offset plus size
    WidgetId parent; // 0 for a window
    // Cells made from the face's image, image_width per row, drawn row by row
    // at the widget's origin.
    std::vector<CharCell> image;
    int32_t image_width;
    // The styled cell run of a rich-text widget; a codepoint 10 ends a line.
    std::vector<CharCell> run;
    Node ui;        // rendered text of the face (a string series), or 0
    // A field's edit state: the caret as characters from the text's head and
    // as cells, and the text's width in cells.
    struct Edit {
        int32_t index, column, width;
    } edit;
    // The interval of the widget's `time` timer in milliseconds, 0 for none.
    uint32_t rate_ms;
    uint32_t data;  // per-kind data (a window's record is found by its id in the window list)
    UpdateFn update;
    RenderFn render;
    EventFn event;
    Cell face;  // copy of the face object; a first word of 0 means no face
};

// The window record: content bounds grown to enclose the children, the
// root widget, the focus inside the window and the count of caret widgets.
struct WindowRecord {
    float x, y, x2, y2;
    WidgetId root;
    WidgetId focus;
    uint32_t caret_count;
};

// The widget tree's share of the backend state.
struct TreeState {
    std::vector<WindowRecord> windows;  // in creation order
    WidgetId current_window;            // the window being shown
    WidgetId focus;                     // keyboard focus
};
extern TreeState tree;

// The record of a window widget; null when it has none.
WindowRecord* window_record(WidgetId window);

// A new widget, zero-filled but for its parent and the default handlers;
// the face cell is copied into the widget (null: no face).
Widget* make_widget(WidgetId parent, const Cell* face);
// Frees the widget: a window leaves the window list, its cells and text are
// let go, and the id becomes stale. A stale or null id does nothing.
void free_widget(WidgetId id);
// A new widget with the contents of another (its own id).
Widget* clone_widget(const Widget* w);
// Takes a window's record out of the window list; a window that was current
// or focused is so no more.
void remove_window(WidgetId window);
// The live widget of an id; null for 0 or a stale id. Good until the next
// make_widget.
Widget* widget_at(WidgetId id);
// Widgets alive now.
uint32_t live_count();

void set_far_corner(Widget* w, float width, float height);
struct IntPair {
    int32_t x, y;
};
IntPair widget_size(const Widget* w);
IntPair widget_offset(const Widget* w);
// The offsets of the widget and its ancestors summed, up to but not
// including the first window widget.
IntPair absolute_offset(const Widget* w);
// The topmost child (last in the pane) that is not hidden and holds the
// parent-relative point; null when none. A far edge belongs to the next.
Widget* child_at(const Widget* w, float x, float y);
// A window-relative point in the widget's own coordinates.
void to_local(const Widget* w, float* x, float* y);
inline bool is_flag(const Widget* w, uint32_t mask) { return (w->flags & mask) != 0; }
bool is_window(const Widget* w);

// The faces of the widget's face pane, from the pane's index; empty when the
// pane is not a block.
struct Pane {
    const Cell* head;
    const Cell* tail;
};
Pane pane_of(const Widget* w);
inline const Cell* pane_head(const Widget* w) { return pane_of(w).head; }
inline const Cell* pane_tail(const Widget* w) { return pane_of(w).tail; }
inline uint32_t pane_length(const Widget* w) {
    Pane p = pane_of(w);
    return uint32_t(p.tail - p.head);
}

// A facet of a face (or any object) by its symbol, the none cell when the
// object has no such field or the value is not an object.
const Cell* facet(const Cell* object, uint32_t symbol);
Cell* facet_slot(const Cell* object, uint32_t symbol);
// The same slot only read: null when the object has no such field, and no
// store noted (a function read so leaves compiled code standing).
const Cell* read_facet(const Cell* object, uint32_t symbol);

// A member of system/view, null while there is none.
Cell* view_member(const char* name);

// The symbols of the facet and style words the backend reads, interned once.
struct FacetSymbols {
    uint32_t type, text, color, para, font, options, draw, pane, state, hint;
    uint32_t align, v_align, wrap, left, center, right, top, middle, bottom;
    uint32_t window, rich_text;
};
const FacetSymbols& syms();

// The live widget whose handle heads the face's `state` block; null when the
// face has no such block, the handle is stale, or the face is no object.
view::Widget* is_face_handle(const Cell* face);
inline bool is_has_focus(const view::Widget* w) { return w && (w->flags & view::WF_FOCUSED); }
inline uint32_t widget_data(const view::Widget* w) { return w ? w->data : 0; }
inline void set_widget_ui(view::Widget* w, Node ui) {
    if (w) w->ui = ui;
}
}  // namespace view
}  // namespace zel
