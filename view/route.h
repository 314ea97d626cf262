// Event routing: the decoded keys, mouse reports, resizes and timer ticks
// become events of the view engine. Each event goes first to the widget
// kind's own handler and then, when the widget has a face, to the language
// through system/view/awake as an event! value. Also the hover, capture and
// focus state, the click and double-click rule, and window activation.
//
// Every call into the language (awake, and through it actors and event
// functions) may close windows and free widgets: after each one the widget
// and its window are found again by id (a stale id finds nothing) and the
// routing stops when either is gone.
//
// A key goes to the focus (the window's root when nothing in it has the
// focus) as key-down, then key, through awake, and to the kind's handler
// while neither answered done. Button, motion and wheel reports are routed
// from the current window's root down to the deepest widget under the
// pointer, each level in its own cells. A press or release reaches the
// language at the deepest enabled face and awake climbs to the parents; the
// kinds' handlers are told on the way up while unhandled. Motion keeps the
// hover widget: over with the away flag to the one left and over to the one
// entered, when one lies inside the other or they are siblings; the pointer
// entering a window tells each kind's handler on the way down and the
// language once, at the deepest face. An all-over widget hears every motion
// over it that no widget below took and that awake did not already take to
// its face. A release on a widget the press reached is a click; a second
// click on it within DOUBLE_CLICK_MS is a click then a dbl-click.
#pragma once
#include <cstdint>
#include <vector>

#include "view/input.h"
#include "view/widget_tree.h"

namespace zel {
namespace view {

// Event types beyond the decoder's (event! numbering).
enum RouteEventType : uint32_t {
    EV_CLICK = 9, EV_DBL_CLICK = 10, EV_KEY_DOWN = 14, EV_FOCUS = 17, EV_UNFOCUS = 18,
    EV_SELECT = 25, EV_CHANGE = 26,
};
constexpr uint32_t EF_AWAY = 0x4000000;  // the pointer left the widget

// Two clicks on one widget this close together make a double click.
constexpr double DOUBLE_CLICK_MS = 500;

// What a widget kind's handler is told: the point in the widget's own cells,
// the key code (or a picked value), the wheel's direction.
struct EventRecord {
    WidgetId widget;
    float x, y;
    int32_t key;
    float wheel;
};

struct RouteState {
    WidgetId hover = 0;               // the deepest widget under the pointer
    WidgetId capture = 0;             // the widget pressed on, until the release
    std::vector<WidgetId> pressed;    // the widgets a press reached, deepest first
    WidgetId clicked = 0;             // the last widget clicked once
    double click_ms = 0;              // when, on the monotonic clock
    bool released = true;             // the last button report was a release
    float last_x = 0, last_y = 0;     // the pointer in the hover widget's cells
    // Counts the times the language may have run (a call into it, a new
    // decoding pass): what was learnt of its state holds while it stands.
    uint64_t language_runs = 0;
    WidgetId changed = 0;             // the widget whose change event waits (note_change)
};
extern RouteState routing;

// The router installed as view::route.
void route_event(const Event& e);

// Builds an event! (the widget's face, the record's point as offset, the key
// as key and picked, or the wheel's direction as picked) and calls
// system/view/awake with it under a frame that stops every error and throw.
// True when awake answered the word done.
bool dispatch_event(uint32_t type, const Widget* w, const EventRecord& r, uint32_t flags);
// The widget's own handler, then dispatch_event when it has a face; nothing
// for a disabled widget. True when handled.
bool send_simple_event(uint32_t type, Widget* w, uint32_t flags);
bool send_pointer_event(uint32_t type, Widget* w, float x, float y, uint32_t flags);
// dispatch_event alone, with a picked value: for the events a kind reports
// of itself (select, change).
bool send_face_event(uint32_t type, Widget* w, int32_t picked);
// A key to the widget (null: the focus): key-down, then key to the
// language, then, while unhandled, key to the kind's own handler. A key that
// nothing in the language would see (see is_key_unseen) goes to the kind's
// handler alone.
bool send_key(Widget* w, int32_t key, uint32_t flags);
// True when awake would carry a key-down and a key event of this key to the
// widget's face through without running any code that could see it: awake
// and what it calls are the library's, the event functions are the
// library's own (none reacts to keys other than Tab, Enter, a line feed or
// Escape), capturing? and debug? are off, and neither the face nor a face
// above it has a key-down or key actor. Never under the shortcut-free
// switch or a trace.
bool is_key_unseen(const Widget* w, int32_t key, uint32_t flags);

// A widget's text was changed by typing: its change event waits while
// more typing follows (a paste runs no code per character for it) and goes
// out before any other event, and at the end of each frame's decoding.
void note_change(Widget* w);
void flush_change();

// The button, motion and wheel events from the current window's root, x and
// y in the window's cells.
void route_button(uint32_t type, float x, float y, uint32_t flags);
void route_over(float x, float y, uint32_t flags);
void route_wheel(int32_t direction, float x, float y, uint32_t flags);

// The widget takes the focus in its window (losing widget told unfocus, the
// new one focus); shown when that window is current.
void set_focus(Widget* w);
// A widget just made takes the focus when its window has none and it can.
void auto_focus(Widget* w);
// The window becomes the one shown, its focus the keyboard's; hover, capture
// and the pressed list start anew; repainted.
void activate_window(WindowRecord* window);
// A repaint is due when the widget's window is the one shown; null stands for
// the focused widget.
void mark_redraw(Widget* w);

// b is an ancestor of a.
bool is_ancestor(const Widget* a, const Widget* b);
// b is an ancestor of a, or both have the same parent.
bool is_related(const Widget* a, const Widget* b);
// The id of the window the widget is in (itself for a window), 0 when none.
WidgetId window_id_of(const Widget* w);

// The widget is being freed: it is no longer hover, capture, focus or pressed.
void forget_widget(WidgetId id);

}  // namespace view
}  // namespace zel
