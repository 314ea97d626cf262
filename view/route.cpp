// Routing events through the widget tree and into the language.
#include "view/route.h"

#include <algorithm>
#include <iterator>

#include "core/block.h"
#include "core/error.h"
#include "core/evaluator.h"
#include "core/exits.h"
#include "core/logic.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/type_groups.h"
#include "core/word.h"
#include "datatypes/event.h"
#include "datatypes/pair.h"
#include "interpreter/eval.h"
#include "interpreter/trace.h"
#include "kernel/attention.h"
#include "kernel/temp_roots.h"
#include "view/event_loop.h"
#include "view/paint.h"

namespace zel {
namespace view {

RouteState routing;

namespace {

// The words of the special keys, from -20 (up) down; "" has no word.
const char* const KEY_WORDS[] = {
    "up",  "down", "right", "left", "end", "home", "insert", "delete", "page-up", "page-down", "",
    "F1",  "F2",   "F3",    "F4",   "F5",  "F6",   "F7",     "F8",     "F9",      "F10",       "F11", "F12",
};

// An event's key: the character of its key field (#"^@" for an event that
// is no key), or the word of a special key (none for one that has no word).
Cell key_value(int32_t key, uint32_t flags) {
    Cell c = statics::none_cell;
    if (!(flags & EF_SPECIAL)) {
        cell::make_char(&c, uint32_t(key));
        return c;
    }
    int32_t at = -20 - key;
    if (at >= 0 && at < int32_t(std::size(KEY_WORDS)) && *KEY_WORDS[at]) c = word::intern(KEY_WORDS[at]);
    return c;
}

bool is_done(const Cell* v) {
    static const uint32_t done = symbol::resolve(symbol::intern("done"));
    return types::is_any_word(cell::type(v)) && symbol::resolve(cell::word_symbol(v)) == done;
}

bool has_face(const Widget* w) { return w->face.header != 0; }

// ---- keys the language would not see ---------------------------------------------

bool is_library_function(const Cell* v) { return v && types::is_callable(cell::type(v)) && interp::is_library(v); }

bool is_set(const Cell* v) { return v && cell::type(v) != T_UNSET; }

struct UnseenSymbols {
    uint32_t system, view, awake, capture, capturing, debug, handlers, evt_names, actors, parent, key, key_down;
    uint32_t builtins[8];  // the names of the library's event functions
};

const UnseenSymbols& unseen_symbols() {
    static UnseenSymbols s{};
    if (!s.system) {
        s = UnseenSymbols{symbol::intern("system"),   symbol::intern("view"),      symbol::intern("awake"),
                          symbol::intern("capture-events"), symbol::intern("capturing?"), symbol::intern("debug?"),
                          symbol::intern("handlers"), symbol::intern("evt-names"), symbol::intern("actors"),
                          symbol::intern("parent"),   symbol::intern("key"),       symbol::intern("key-down"),
                          {}};
        const char* names[] = {"dragging", "debug", "enter", "radio", "reactors", "field-sync", "tab", "esc"};
        for (size_t i = 0; i < std::size(names); i++) s.builtins[i] = symbol::resolve(symbol::intern(names[i]));
    }
    return s;
}

// The event functions are the library's: each a library function under one
// of the names the library gives its own.
bool are_handlers_builtin(const Cell* handlers) {
    const UnseenSymbols& s = unseen_symbols();
    if (!handlers || cell::type(handlers) != T_BLOCK) return false;
    const Cell* end = block::tail_cell(handlers);
    for (const Cell* p = block::cell_at(handlers, uint32_t(cell::series_index(handlers))); p < end; p += 2) {
        if (p + 1 >= end || cell::type(p) != T_WORD || !is_library_function(p + 1)) return false;
        uint32_t name = symbol::resolve(cell::word_symbol(p));
        if (std::find(std::begin(s.builtins), std::end(s.builtins), name) == std::end(s.builtins)) return false;
    }
    return true;
}

// The actor word do-actor looks up for an event type, 0 when not a word.
uint32_t actor_name(const Cell* evt_names, uint32_t type_symbol) {
    if (!evt_names || (cell::type(evt_names) != T_HASH && cell::type(evt_names) != T_BLOCK)) return 0;
    Cell type{T_WORD, 0, type_symbol, uint32_t(-1)};
    const Cell* name = block::select_word(evt_names, &type, false);
    return name && cell::type(name) == T_WORD ? cell::word_symbol(name) : 0;
}

// Everything but the key itself: no code that awake would run for a key
// event sees it.
bool is_awake_quiet(const Widget* w) {
    const UnseenSymbols& s = unseen_symbols();
    static Cell system_word = word::intern("system"), do_actor = word::intern("do-actor"),
                do_safe = word::intern("do-safe");
    const Cell* view = read_facet(word::get_value(&system_word), s.view);
    if (!is_library_function(read_facet(view, s.awake)) || !is_library_function(read_facet(view, s.capture)) ||
        !is_library_function(word::get_value(&do_actor)) || !is_library_function(word::get_value(&do_safe)))
        return false;
    for (uint32_t flag : {s.capturing, s.debug}) {
        const Cell* v = read_facet(view, flag);
        if (!v || logic::is_truthy(v)) return false;
    }
    if (!are_handlers_builtin(read_facet(view, s.handlers))) return false;
    const Cell* evt_names = read_facet(view, s.evt_names);
    uint32_t names[2] = {actor_name(evt_names, s.key_down), actor_name(evt_names, s.key)};
    if (!names[0] || !names[1]) return false;
    // The face and every face above it, as awake climbs them.
    const Cell* face = &w->face;
    for (int depth = 0; cell::type(face) == T_OBJECT; depth++) {
        if (depth > 64) return false;
        const Cell* actors = read_facet(face, s.actors);
        if (actors && cell::type(actors) == T_OBJECT)
            for (uint32_t name : names)
                if (is_set(read_facet(actors, name))) return false;
        face = read_facet(face, s.parent);
        if (!face) break;
    }
    return true;
}

// What is_awake_quiet found for a widget, while the language has not run.
struct QuietVerdict {
    WidgetId widget = 0;
    uint64_t runs = 0;
    bool quiet = false;
};
QuietVerdict verdict;

// The error of a halt's throw that met no catch.
bool is_halt_throw(const Cell* v) {
    static const uint32_t thrown = symbol::resolve(symbol::intern("throw"));
    static const uint32_t halt = symbol::resolve(symbol::intern("halt-request"));
    if (cell::type(v) != T_ERROR || symbol::resolve(error::id_symbol(v)) != thrown) return false;
    const Cell* arg = error::field(v, error::FIELD_ARG1);
    return types::is_any_word(cell::type(arg)) && symbol::resolve(cell::word_symbol(arg)) == halt;
}

// The widget and its window are both still there.
Widget* alive(WidgetId id, WidgetId window) { return widget_at(window) ? widget_at(id) : nullptr; }

bool is_pressed(WidgetId id) { return std::find(routing.pressed.begin(), routing.pressed.end(), id) != routing.pressed.end(); }

// The capture widget gets the event in its own cells while the pointer is
// away from it, when it wants such events (mask 0: every one).
void forward_to_capture(uint32_t type, float x, float y, uint32_t flags, uint32_t mask) {
    Widget* w = widget_at(routing.capture);
    if (!w || !is_flag(w, WF_AWAY) || (mask && !is_flag(w, mask))) return;
    to_local(w, &x, &y);
    send_pointer_event(type, w, x, y, flags);
}

// What a button event's delivery below a widget answers.
struct Delivery {
    bool handled;        // a widget took the event itself
    bool click_handled;  // a widget took its click
    uint32_t click;      // the click a descendant got (EV_CLICK, EV_DBL_CLICK), 0 none
    bool stop;           // a widget or window went away: nothing more is sent
    bool sent;           // the event reached the language, which climbs to the parents itself
    bool click_sent;     // the click did
};

// A pointer event to a widget on the way up from the deepest one: the
// kind's own handler, and the language only while no widget below reached
// it (awake takes it on to the parents' faces, once each).
bool send_climbing(uint32_t type, Widget* w, float x, float y, uint32_t flags, bool* sent) {
    if (!*sent) {
        *sent = has_face(w) && !is_flag(w, WF_DISABLED);
        return send_pointer_event(type, w, x, y, flags);
    }
    if (is_flag(w, WF_DISABLED)) return false;
    EventRecord r{w->id, x, y, 0, 0};
    return w->event(w, type, r) != 0;
}

Delivery stopped(Delivery d) {
    d.stop = true;
    return d;
}

Delivery deliver_button(uint32_t type, WidgetId id, WidgetId window, float x, float y, uint32_t flags,
                        uint32_t depth) {
    Delivery d{};
    Widget* w = widget_at(id);
    if (!w || depth > 4096) return d;
    Widget* child = child_at(w, x, y);
    bool leaf = !child;
    if (child) {
        d = deliver_button(type, child->id, window, x - child->x, y - child->y, flags, depth + 1);
        if (d.stop || !(w = alive(id, window))) return stopped(d);
    }
    if (!d.handled) {
        d.handled = send_climbing(type, w, x, y, flags, &d.sent);
        if (!(w = alive(id, window))) return stopped(d);
    }
    if (type == EV_DOWN) routing.pressed.push_back(id);
    if (type != EV_UP || d.click_handled || !is_pressed(id)) return d;
    // The click of a descendant climbs as it was; a widget clicked first
    // here makes a double click of a click on it just before.
    bool twice = d.click ? d.click == EV_DBL_CLICK
                         : routing.clicked == id && now_ms() - routing.click_ms < DOUBLE_CLICK_MS;
    if (!d.click) {
        routing.clicked = id;
        routing.click_ms = now_ms();
    }
    // A focusable leaf takes the focus before its click runs code, so that
    // the code may put the focus elsewhere (set-focus) and it stays there.
    if (leaf && is_flag(w, WF_FOCUSABLE) && !is_flag(w, WF_FOCUSED | WF_DISABLED)) {
        set_focus(w);
        if (!(w = alive(id, window))) return stopped(d);
    }
    bool click_sent = d.click_sent;
    if (twice) {
        send_climbing(EV_CLICK, w, x, y, flags, &click_sent);
        if (!(w = alive(id, window))) return stopped(d);
    }
    d.click = twice ? EV_DBL_CLICK : EV_CLICK;
    d.click_handled = send_climbing(d.click, w, x, y, flags, &d.click_sent);
    if (!alive(id, window)) d.stop = true;
    return d;
}

// Answers whether a widget took the event; stop tells that routing ended,
// sent that the over reached the language at this widget or below it (awake
// takes it on to the parents' faces, once each). The pointer entering the
// window (nothing hovered) tells each widget's own handler on the way down
// and the language once, at the deepest face.
bool deliver_over(WidgetId id, WidgetId window, float x, float y, uint32_t flags, uint32_t depth, bool* stop,
                  bool* sent) {
    Widget* w = widget_at(id);
    if (!w || depth > 4096) return false;
    bool handled = false, entering = !routing.hover;
    Widget* child = child_at(w, x, y);
    if (entering && child && !is_flag(w, WF_DISABLED)) {
        EventRecord r{id, x, y, 0, 0};
        handled = w->event(w, EV_OVER, r) != 0;
        if (!(w = alive(id, window))) return *stop = true;
        child = child_at(w, x, y);
    }
    if (child) {
        handled = deliver_over(child->id, window, x - child->x, y - child->y, flags, depth + 1, stop, sent) || handled;
        if (*stop || !(w = alive(id, window))) return *stop = true;
        if (entering && !*sent && has_face(w) && !is_flag(w, WF_DISABLED)) {
            *sent = true;
            handled = dispatch_event(EV_OVER, w, EventRecord{id, x, y, 0, 0}, flags) || handled;
            if (!(w = alive(id, window))) return *stop = true;
        }
    } else if (entering) {
        handled = send_climbing(EV_OVER, w, x, y, flags, sent);
        if (!(w = alive(id, window))) return *stop = true;
        routing.hover = id;
        routing.last_x = x;
        routing.last_y = y;
    } else {
        if (id != routing.hover) {
            WidgetId old_id = routing.hover;
            Widget* old = widget_at(old_id);
            if (old && is_related(old, w)) {
                if (old_id == routing.capture) old->flags |= WF_AWAY;
                send_pointer_event(EV_OVER, old, routing.last_x, routing.last_y, flags | EF_AWAY);
                if (!(w = alive(id, window))) return *stop = true;
                old = widget_at(old_id);
            }
            if (old && is_related(w, old)) {
                w->flags &= ~WF_AWAY;
                handled = send_climbing(EV_OVER, w, x, y, flags, sent);
                if (!(w = alive(id, window))) return *stop = true;
            }
            routing.hover = id;
        }
        routing.last_x = x;
        routing.last_y = y;
    }
    if (!handled && !*sent && is_flag(w, WF_ALL_OVER)) {
        handled = send_climbing(EV_OVER, w, x, y, flags, sent);
        if (!alive(id, window)) *stop = true;
    }
    return handled;
}

// The wheel goes to the language only: at the deepest enabled face under
// the pointer, whose awake takes it on to the parents.
bool deliver_wheel(int32_t direction, WidgetId id, WidgetId window, float x, float y, uint32_t flags,
                   uint32_t depth, bool* stop, bool* sent) {
    Widget* w = widget_at(id);
    if (!w || depth > 4096) return false;
    if (Widget* child = child_at(w, x, y)) {
        if (deliver_wheel(direction, child->id, window, x - child->x, y - child->y, flags, depth + 1, stop, sent))
            return true;
        if (*stop || !(w = alive(id, window))) return *stop = true;
    }
    if (*sent || is_flag(w, WF_DISABLED) || !has_face(w)) return false;
    *sent = true;
    return dispatch_event(EV_WHEEL, w, EventRecord{id, x, y, 0, float(direction)}, flags);
}

// A size change reaches every window's root.
void route_resize(const Event& e) {
    std::vector<WidgetId> roots;
    for (const WindowRecord& r : tree.windows) roots.push_back(r.root);
    for (WidgetId id : roots) {
        Widget* w = widget_at(id);
        if (!w) continue;
        EventRecord r{id, e.x, e.y, 0, 0};
        w->event(w, EV_RESIZE, r);
        if ((w = widget_at(id)) && has_face(w)) dispatch_event(EV_RESIZE, w, r, 0);
    }
}

// A press while the button is down (a report repeated) is motion with the
// button held, as is a release while it is up.
void route_mouse(const Event& e) {
    bool release = e.type % 2 == 0;
    if (release == routing.released) {
        route_over(e.x, e.y, e.flags | EF_DOWN);
        return;
    }
    routing.released = release;
    route_button(e.type, e.x, e.y, e.flags);
}

}  // namespace

void note_change(Widget* w) {
    if (routing.changed && routing.changed != w->id) flush_change();
    routing.changed = w->id;
}

void flush_change() {
    WidgetId id = routing.changed;
    routing.changed = 0;
    if (Widget* w = widget_at(id)) send_face_event(EV_CHANGE, w, 0);
}

void route_event(const Event& e) {
    // A halt asked for while earlier events ran (typed-ahead keys) is taken
    // here, outside any actor, as at an idle view.
    evaluator::take_due_halt();
    bool typing = e.type == EV_KEY && !(e.flags & EF_SPECIAL) && (e.key >= 32 || e.key == 8);
    if (routing.changed && !typing) flush_change();
    switch (e.type) {
    case EV_KEY: send_key(nullptr, e.key, e.flags); break;
    case EV_DOWN: case EV_UP: case EV_MID_DOWN: case EV_MID_UP: case EV_ALT_DOWN: case EV_ALT_UP:
        route_mouse(e);
        break;
    case EV_OVER: route_over(e.x, e.y, e.flags); break;
    case EV_WHEEL: route_wheel(e.wheel, e.x, e.y, e.flags); break;
    case EV_RESIZE: route_resize(e); break;
    case EV_TIME:
        if (Widget* w = widget_at(e.widget)) send_simple_event(EV_TIME, w, 0);
        break;
    default: break;
    }
}

bool dispatch_event(uint32_t type, const Widget* w, const EventRecord& r, uint32_t flags) {
    static Cell name = word::intern("awake");
    Cell* awake = view_member("awake");
    if (!awake || !types::is_callable(cell::type(awake))) return false;
    Cell offset, picked, key = key_value(r.key, flags);
    pair::init_cell(&offset, int32_t(r.x), int32_t(r.y));
    if (type == EV_WHEEL) cell::make_float(&picked, r.wheel);
    else cell::make_integer(&picked, r.key);
    routing.language_runs++;
    const Cell* face = has_face(w) ? &w->face : &statics::none_cell;
    Cell call[2] = {*awake, event::build(type, face, &offset, &picked, &key, flags)};
    temp_roots::Hold hold(call, 2);
    // A barrier frame: an error or a throw out of awake ends here, and the
    // event counts as not handled.
    Cell* top = stack::reg.top;
    stack::enter_eval(words::word(words::W_tag_anon));
    stack::push(&statics::none_cell);
    bool done = false;
    if (!exits::catch_error([&] { evaluator::invoke_positional(&call[0], &name, &call[1], 1); })) {
        done = !exits::pending() && is_done(stack::top());
        exits::clear();
        stack::leave();
    } else if (is_halt_throw(stack::top())) {
        // A halt (Ctrl-C) taken in awake where no actor's guard catches it
        // is not lost: it is asked for again, and the routing takes it
        // before the next event, as the loop takes it at an idle view.
        attention::set(attention::HALT);
    }
    stack::reg.top = top;
    return done;
}

bool send_simple_event(uint32_t type, Widget* w, uint32_t flags) {
    return send_pointer_event(type, w, 0, 0, flags);
}

bool send_pointer_event(uint32_t type, Widget* w, float x, float y, uint32_t flags) {
    if (!w || is_flag(w, WF_DISABLED)) return false;
    WidgetId id = w->id;
    EventRecord r{id, x, y, 0, 0};
    bool handled = w->event(w, type, r) != 0;
    if (!(w = widget_at(id)) || !has_face(w)) return handled;
    return dispatch_event(type, w, r, flags) || handled;
}

bool send_face_event(uint32_t type, Widget* w, int32_t picked) {
    if (!w || !has_face(w)) return false;
    return dispatch_event(type, w, EventRecord{w->id, 0, 0, picked, 0}, 0);
}

bool is_key_unseen(const Widget* w, int32_t key, uint32_t flags) {
    if (!(flags & EF_SPECIAL) && (key == '\t' || key == '\n' || key == '\r' || key == 27)) return false;
    if (interp::general_only()) return false;
    if (verdict.widget != w->id || verdict.runs != routing.language_runs) {
        verdict = QuietVerdict{w->id, routing.language_runs, is_awake_quiet(w)};
    }
    return verdict.quiet;
}

bool send_key(Widget* w, int32_t key, uint32_t flags) {
    // With its focus freed, a window still takes keys (Escape closes it).
    if (!w && !(w = widget_at(tree.focus))) w = widget_at(tree.current_window);
    if (!w || is_flag(w, WF_DISABLED) || key == 0) return false;
    WidgetId id = w->id, window = window_id_of(w);
    EventRecord r{id, 0, 0, key, 0};
    if (has_face(w) && !is_key_unseen(w, key, flags)) {
        for (uint32_t type : {uint32_t(EV_KEY_DOWN), uint32_t(EV_KEY)}) {
            if (dispatch_event(type, w, r, flags)) return true;
            if (!(w = alive(id, window))) return true;
        }
    }
    return w->event(w, EV_KEY, r) != 0;
}

void route_button(uint32_t type, float x, float y, uint32_t flags) {
    if (type == EV_DOWN) routing.capture = routing.hover;
    WidgetId root = tree.current_window;
    Delivery d = deliver_button(type, root, root, x, y, flags, 0);
    if (type != EV_UP) return;
    if (!d.stop) forward_to_capture(EV_UP, x, y, flags, 0);
    routing.capture = 0;
    routing.pressed.clear();
    // A release that clicked nothing, or made a double click, leaves no
    // first click for the next one.
    if (d.click != EV_CLICK) routing.clicked = 0;
}

void route_over(float x, float y, uint32_t flags) {
    WidgetId root = tree.current_window;
    bool stop = false, sent = false;
    deliver_over(root, root, x, y, flags, 0, &stop, &sent);
    if (!stop) forward_to_capture(EV_OVER, x, y, flags, WF_ALL_OVER);
}

void route_wheel(int32_t direction, float x, float y, uint32_t flags) {
    WidgetId root = tree.current_window;
    bool stop = false, sent = false;
    deliver_wheel(direction, root, root, x, y, flags, 0, &stop, &sent);
}

void set_focus(Widget* w) {
    if (!w) return;
    WidgetId window = window_id_of(w);
    WindowRecord* record = window_record(window);
    if (!record) return;
    WidgetId id = w->id, old = record->focus;
    if (old == id) return;
    // The state is whole before anyone is told: the handlers run code, which
    // may move the focus again.
    if (Widget* o = widget_at(old)) o->flags &= ~WF_FOCUSED;
    record->focus = id;
    if (id != window) w->flags |= WF_FOCUSED;
    if (tree.current_window == window) {
        tree.focus = id;
        screen.redraw = true;
    }
    if (Widget* o = widget_at(old)) send_simple_event(EV_UNFOCUS, o, 0);
    if ((w = alive(id, window)) && window_record(window)->focus == id) send_simple_event(EV_FOCUS, w, 0);
}

void auto_focus(Widget* w) {
    WindowRecord* record = window_record(window_id_of(w));
    if (record && !record->focus && is_flag(w, WF_FOCUSABLE) && !is_flag(w, WF_DISABLED)) set_focus(w);
}

void activate_window(WindowRecord* window) {
    if (!window) return;
    tree.current_window = window->root;
    Widget* root = widget_at(window->root);
    screen.full_screen = root && is_flag(root, WF_FULL_SCREEN);
    tree.focus = widget_at(window->focus) ? window->focus : window->root;
    routing.hover = routing.capture = 0;
    routing.pressed.clear();
    screen.redraw = true;
}

void mark_redraw(Widget* w) {
    if (!w) w = widget_at(tree.focus);
    if (w && window_id_of(w) == tree.current_window && tree.current_window) screen.redraw = true;
}

bool is_ancestor(const Widget* a, const Widget* b) {
    if (!a || !b) return false;
    for (const Widget* p = widget_at(a->parent); p; p = widget_at(p->parent))
        if (p == b) return true;
    return false;
}

bool is_related(const Widget* a, const Widget* b) {
    return a && b && (is_ancestor(a, b) || (a->parent && a->parent == b->parent));
}

WidgetId window_id_of(const Widget* w) {
    while (w && !is_window(w)) w = widget_at(w->parent);
    return w ? w->id : 0;
}

void forget_widget(WidgetId id) {
    if (routing.hover == id) routing.hover = 0;
    if (routing.capture == id) routing.capture = 0;
    if (routing.clicked == id) routing.clicked = 0;
    if (routing.changed == id) routing.changed = 0;
    if (tree.focus == id) tree.focus = 0;
    routing.pressed.erase(std::remove(routing.pressed.begin(), routing.pressed.end(), id), routing.pressed.end());
    remove_timers(id);
}

}  // namespace view
}  // namespace zel
