// The widget factory, the facet appliers and the freeing of face trees.
#include "view/widgets.h"

#include "console/keys.h"
#include "core/block.h"
#include "core/evaluator.h"
#include "core/handle.h"
#include "core/ownership.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "kernel/raise.h"
#include "kernel/temp_roots.h"
#include "view/cells.h"
#include "view/event_loop.h"
#include "view/paint.h"
#include "view/platform_routines.h"
#include "view/render_face.h"
#include "view/rich_text.h"
#include "view/route.h"
#include "view/text_layout.h"

namespace zel {
namespace view {

namespace {

struct Symbols {
    uint32_t offset, size, flags, visible, enabled, rate, image, selected, data, parent;
    uint32_t field, button, base, progress, group_box, check, radio, text_list, screen;
};

const Symbols& sym() {
    static Symbols s{};
    if (!s.offset) {
        s = Symbols{symbol::intern("offset"),   symbol::intern("size"),      symbol::intern("flags"),
                    symbol::intern("visible?"), symbol::intern("enabled?"),  symbol::intern("rate"),
                    symbol::intern("image"),    symbol::intern("selected"),  symbol::intern("data"),
                    symbol::intern("parent"),   symbol::intern("field"),     symbol::intern("button"),
                    symbol::intern("base"),     symbol::intern("progress"),  symbol::intern("group-box"),
                    symbol::intern("check"),    symbol::intern("radio"),     symbol::intern("text-list"),
                    symbol::intern("screen")};
    }
    return s;
}

bool same_symbol(uint32_t a, uint32_t b) { return a && b && symbol::resolve(a) == symbol::resolve(b); }

uint32_t type_symbol(const Cell* face) {
    const Cell* t = view::facet(face, view::syms().type);
    return cell::type(t) == T_WORD ? cell::word_symbol(t) : 0;
}

bool is_true(const Cell* v) { return cell::type(v) == T_LOGIC && v->w1; }

// A pair or a point2D! facet as floats; false for any other value.
bool read_xy(const Cell* v, float* x, float* y) {
    if (cell::type(v) == T_PAIR) {
        *x = float(pair::x_of(v));
        *y = float(pair::y_of(v));
        return true;
    }
    if (cell::type(v) == T_POINT2D) {
        *x = point::get(v, 0);
        *y = point::get(v, 1);
        return true;
    }
    return false;
}

// The face flags that widgets keep.
constexpr uint32_t FACE_ALL_OVER = 0x1, FACE_FOCUSABLE = 0x2, FACE_PASSWORD = 0x80000, FACE_FULLSCREEN = 0x200000;
constexpr uint32_t WF_PASSWORD = 0x10000000;
constexpr uint32_t WF_INTEGER_SIZE = 0x10000;
// A text-list whose data is told of a removal before it happens: its text
// is made again when it is next drawn, from what is left.
constexpr uint32_t WF_RENEW = 0x800000;

void apply_offset(view::Widget* w) {
    float width = w->x2 - w->x, height = w->y2 - w->y;
    float x, y;
    if (view::is_window(w) || !read_xy(view::facet(&w->face, sym().offset), &x, &y)) x = y = 0;
    w->x = x;
    w->y = y;
    view::set_far_corner(w, width, height);
}

void apply_size(view::Widget* w) {
    float width = 0, height = 0;
    const Cell* size = view::facet(&w->face, sym().size);
    if (read_xy(size, &width, &height) && cell::type(size) == T_PAIR) w->flags |= WF_INTEGER_SIZE;
    else w->flags &= ~WF_INTEGER_SIZE;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    view::set_far_corner(w, width, height);
}

void set_flag(view::Widget* w, uint32_t bit, bool on) { w->flags = on ? w->flags | bit : w->flags & ~bit; }

void apply_face_flags(view::Widget* w) {
    uint32_t bits = get_flags(view::facet(&w->face, sym().flags));
    set_flag(w, view::WF_ALL_OVER, bits & FACE_ALL_OVER);
    set_flag(w, WF_PASSWORD, bits & FACE_PASSWORD);
}

// A window's content bounds follow its box; a child's grow them to enclose it.
void window_bounds_follow(view::Widget* w) {
    if (view::is_window(w)) view::set_window_bounds(w);
}

void extend_window_bounds(view::Widget* w) {
    view::Widget* window = w;
    while (window && !view::is_window(window)) window = view::widget_at(window->parent);
    view::WindowRecord* record = window ? view::window_record(window->id) : nullptr;
    if (!record || window == w) return;
    view::IntPair at = view::absolute_offset(w);
    view::IntPair size = view::widget_size(w);
    if (float(at.x + size.x) > record->x2) record->x2 = float(at.x + size.x);
    if (float(at.y + size.y) > record->y2) record->y2 = float(at.y + size.y);
}

view::WindowRecord* window_of(view::Widget* w) { return view::window_record(view::window_id_of(w)); }

void add_window(view::Widget* w) {
    if (view::is_flag(w, view::WF_FULL_SCREEN)) view::screen.full_screen = true;
    view::tree.current_window = w->id;
    if (!view::tree.focus) view::tree.focus = w->id;
    view::tree.windows.push_back(view::WindowRecord{w->x, w->y, w->x2, w->y2, w->id, 0, 0});
    w->render = [](view::Widget*, int32_t, int32_t) {};
}

// A field's caret goes to the end of the text that fits its width: measured
// when it is made and whenever its text is set.
void measure_field(view::Widget* w) {
    w->edit = view::Widget::Edit{0, 0, 0};
    const Cell* text = view::facet(&w->face, view::syms().text);
    if (cell::type(text) != T_STRING) return;
    view::Extent e = view::text_extent(view::text_of(text), view::widget_size(w).x);
    w->edit = view::Widget::Edit{e.chars, e.width, e.width};
}

void render_field(view::Widget* w, int32_t x, int32_t y) {
    w->y2 = w->y + 1.0f;
    // A text shortened in place (clear, remove) leaves the caret at its end.
    const Cell* text = view::facet(&w->face, view::syms().text);
    if (w->edit.index > (cell::type(text) == T_STRING ? int32_t(view::text_of(text).length) : 0)) measure_field(w);
    view::render_face(x, y, w, view::RENDER_ESCAPES | (view::is_flag(w, WF_PASSWORD) ? view::ATTR_MASKED : 0));
    if (view::is_flag(w, view::WF_FOCUSED)) {
        view::screen.caret_x = x + w->edit.column;
        view::screen.caret_y = y;
    }
}

// A base face whose options pair the word `caret` with a face is that
// face's caret anchor: the face's widget shows the terminal cursor, and
// while it has the focus the cursor stands where the anchor is drawn (at
// 0x0 until the anchor is first drawn). The options are read again at each
// drawing, since the face named may get its widget after the anchor.
void read_caret_anchor(view::Widget* w, int32_t x, int32_t y) {
    const Cell* options = view::facet(&w->face, view::syms().options);
    if (cell::type(options) != T_BLOCK) return;
    int32_t count = block::get_length(options);
    if (count <= 0 || count % 2) return;
    uint32_t from = uint32_t(cell::series_index(options));
    uint32_t caret = symbol::intern("caret");
    for (uint32_t i = from; i < from + uint32_t(count); i += 2) {
        const Cell* key = block::cell_at(options, i);
        if (cell::type(key) != T_WORD || !same_symbol(cell::word_symbol(key), caret)) continue;
        w->flags |= view::WF_CARET_ANCHOR;
        view::Widget* target = is_face_handle(block::cell_at(options, i + 1));
        if (!target) continue;
        target->flags |= view::WF_CARET;
        if (view::is_flag(target, view::WF_FOCUSED)) {
            view::screen.caret_x = x;
            view::screen.caret_y = y;
        }
    }
}

void render_base(view::Widget* w, int32_t x, int32_t y) {
    if (view::is_flag(w, view::WF_CARET_ANCHOR)) {
        read_caret_anchor(w, x, y);
        return;
    }
    view::render_face(x, y, w, view::RENDER_ESCAPES);
}

void render_button(view::Widget* w, int32_t x, int32_t y) {
    view::render_face(x, y, w, view::RENDER_ESCAPES | (view::is_flag(w, view::WF_FOCUSED) ? view::ATTR_REVERSE : 0));
}

// The composite kinds' text is made by a function of TUI-helpers, called
// with the face. Its changes to the face must not come back here as
// updates: auto-sync? is off while it runs.
Cell* auto_sync_slot() { return view::view_member("auto-sync?"); }

// Calls a function of TUI-helpers and answers its result (none when it has
// no such function).
Cell call_helper(const char* name, const Cell* args, uint32_t count) {
    static Cell helpers_word = word::intern("TUI-helpers");
    const Cell* helpers = word::get_value(&helpers_word);
    if (!helpers || cell::type(helpers) != T_OBJECT) return statics::none_cell;
    Cell fn = *view::facet(helpers, symbol::intern(name));
    if (cell::type(&fn) == T_NONE) return statics::none_cell;
    temp_roots::Hold hold(&fn);
    view::routing.language_runs++;
    Cell fn_name = word::intern(name);
    Cell* top = stack::reg.top;
    evaluator::invoke_raising(&fn, &fn_name, args, count);
    Cell result = *stack::top();
    stack::reg.top = top;
    return result;
}

void call_helper(view::Widget* w, const char* name) {
    Cell face = w->face;
    Cell* sync = auto_sync_slot();
    Cell saved = sync ? *sync : statics::none_cell;
    if (sync) cell::make_logic(sync, false);
    struct Restore {
        Cell saved;
        ~Restore() {
            if (Cell* slot = auto_sync_slot()) *slot = saved;
        }
    } restore{saved};
    call_helper(name, &face, 1);
}

int32_t update_progress(view::Widget* w) {
    call_helper(w, "make-progress-ui");
    return 0;
}
int32_t update_text_list(view::Widget* w) {
    call_helper(w, "make-text-list-ui");
    return 0;
}
int32_t update_check(view::Widget* w) {
    call_helper(w, "make-checkbox-ui");
    return 0;
}
int32_t update_radio(view::Widget* w) {
    call_helper(w, "make-radio-ui");
    return 0;
}

void render_plain(view::Widget* w, int32_t x, int32_t y) { view::render_face(x, y, w, 0); }
void render_list(view::Widget* w, int32_t x, int32_t y) {
    if (view::is_flag(w, WF_RENEW)) {
        w->flags &= ~WF_RENEW;
        view::WidgetId id = w->id;
        w->update(w);
        if (!(w = view::widget_at(id))) return;
    }
    view::render_face(x, y, w, view::RENDER_ESCAPES);
}
void render_mark(view::Widget* w, int32_t x, int32_t y) {
    uint32_t flags = view::RENDER_ESCAPES | view::RENDER_NO_TEXT;
    view::render_face(x, y, w, view::is_flag(w, view::WF_FOCUSED) ? flags | view::ATTR_REVERSE : flags);
}

// The option's value in the face's options block, or none.
const Cell* option(const Cell* face, const char* key) {
    const Cell* options = view::facet(face, view::syms().options);
    if (cell::type(options) != T_BLOCK) return &statics::none_cell;
    Cell word{T_WORD, 0, symbol::intern(key), uint32_t(-1)};
    const Cell* v = block::select_word(options, &word, false);
    return v ? v : &statics::none_cell;
}

void render_group_box(view::Widget* w, int32_t x, int32_t y) {
    view::render_face(x, y, w, view::RENDER_NO_TEXT);
    const Cell* face = &w->face;
    const Cell* corners = option(face, "border-corners");
    bool round = cell::type(corners) == T_WORD && same_symbol(cell::word_symbol(corners), symbol::intern("round"));
    const Cell* border = option(face, "border-color");
    uint32_t colour = cell::type(border) == T_TUPLE ? view::colour_of_value(border) : view::COLOUR_DEFAULT;
    view::Rect clip = view::clip_rect(x, y, w);
    view::IntPair size = view::widget_size(w);
    int32_t right = x + size.x - 1, bottom = y + size.y - 1;
    uint32_t background = view::colour_of_value(view::facet(face, view::syms().color));
    for (int32_t row = clip.top; row < clip.bottom; row++) {
        for (int32_t col = clip.left; col < clip.right; col++) {
            bool top = row == y, low = row == bottom, left = col == x, far = col == right;
            uint32_t cp;
            if (top && left) cp = round ? 0x256D : 0x250C;
            else if (top && far) cp = round ? 0x256E : 0x2510;
            else if (low && left) cp = round ? 0x2570 : 0x2514;
            else if (low && far) cp = round ? 0x256F : 0x2518;
            else if (left || far) cp = 0x2502;
            else if (top || low) cp = 0x2500;
            else continue;
            view::put_char(col, row, cp, 1, colour, background, 0);
        }
    }
    const Cell* text = view::facet(face, view::syms().text);
    if (cell::type(text) != T_STRING) return;
    view::TextStyle style{};
    style.render = view::RENDER_ESCAPES;
    style.background = background;
    const Cell* font = view::facet(face, view::syms().font);
    if (cell::type(font) == T_OBJECT) style.foreground = view::colour_of_value(view::facet(font, view::syms().color));
    style.wrap_right = x + size.x;
    view::draw_text(view::text_of(text), x + 1, y, clip, style);
}

// A pixel is 0xAARRGGBB; the palette is searched with R, G, B in tuple byte
// order (R lowest).
uint32_t pixel_colour(uint32_t pixel) {
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    if (colour_depth() == 4) return view::rgb_colour(r, g, b);
    return view::rgb_to_palette(r | g << 8 | b << 16);
}

// An image as cells, two pixel rows to a cell row: a lower half block with
// the upper pixel behind it and the lower one in front.
void set_image(view::Widget* w) {
    std::vector<view::CharCell>().swap(w->image);
    w->image_width = 0;
    if (cell::type(view::facet(&w->face, sym().image)) != T_IMAGE) return;
    // Asking the depth may run code, which may move the face's values: the
    // facet is read again after it.
    colour_depth();
    const Cell* img = view::facet(&w->face, sym().image);
    if (cell::type(img) != T_IMAGE) return;
    int32_t width = int32_t(image::width(img)), height = int32_t(image::height(img));
    if (width == 0 || height == 0) return;
    const uint32_t* pixels = image::pixels(img);
    if (!pixels) return;
    int32_t rows = (height + 1) / 2;
    w->image.resize(size_t(width) * size_t(rows));
    w->image_width = width;
    for (int32_t r = 0; r < rows; r++) {
        for (int32_t c = 0; c < width; c++) {
            uint32_t upper = pixels[size_t(2 * r) * size_t(width) + size_t(c)];
            view::CharCell& cell = w->image[size_t(r) * size_t(width) + size_t(c)];
            if ((upper >> 24) == 0) {
                cell = view::CharCell{' ', view::COLOUR_DEFAULT, view::COLOUR_DEFAULT, 0};
                continue;
            }
            uint32_t lower = 2 * r + 1 < height ? pixels[size_t(2 * r + 1) * size_t(width) + size_t(c)] : 0;
            cell = view::CharCell{0x2584, pixel_colour(upper), lower >> 24 ? pixel_colour(lower) : view::COLOUR_DEFAULT, 0};
        }
    }
}

// An integer rate is ticks a second, a time the interval; none, 0 or less
// is no timer. A new rate replaces the widget's timer.
void set_rate(view::Widget* w) {
    const Cell* rate = view::facet(&w->face, sym().rate);
    switch (cell::type(rate)) {
    case T_NONE: w->rate_ms = 0; break;
    case T_INTEGER: w->rate_ms = cell::get_int(rate) > 0 ? uint32_t(1000 / cell::get_int(rate)) : 0; break;
    case T_TIME: {
        double seconds = cell::get_float(rate);
        w->rate_ms = seconds > 0 ? uint32_t(seconds * 1000) : 0;
        break;
    }
    default: error::raise(Err::script_invalid_arg, rate);
    }
    view::remove_timers(w->id);
    if (w->rate_ms) view::add_timer(w->id, w->rate_ms);
}

// ---- the kinds' reactions to events ------------------------------------------
// Each answers 0: the language sees every event too. The calls into the
// language they make (select, change, click) may free the widget, which is
// found again by its id after each.

// The count of characters of a field's text (none: 0).
int32_t field_length(const view::Widget* w) {
    const Cell* text = view::facet(&w->face, view::syms().text);
    return cell::type(text) == T_STRING ? int32_t(view::text_of(text).length) : 0;
}

// A key that changed the text is a change of the face (its data follows
// the text, see field-sync), told once the typing stops.
int32_t field_event(view::Widget* w, uint32_t type, const view::EventRecord& e) {
    if (type == view::EV_CLICK) {
        field_click(w, int32_t(e.x));
    } else if (type == view::EV_KEY) {
        view::WidgetId id = w->id;
        int32_t before = field_length(w);
        field_key(w, e.key);
        if ((w = view::widget_at(id)) && field_length(w) != before) view::note_change(w);
    }
    return 0;
}

// Space clicks a button.
int32_t button_event(view::Widget* w, uint32_t type, const view::EventRecord& e) {
    if (type != view::EV_KEY || e.key == 0) return 0;
    view::WidgetId id = w->id;
    if (e.key == ' ') view::send_pointer_event(view::EV_CLICK, w, 0, 0, 0);
    view::mark_redraw(view::widget_at(id));
    return 0;
}

int32_t data_count(const Cell* data) {
    uint32_t t = cell::type(data);
    if (t == T_BLOCK || t == T_HASH) return block::get_length(data);
    return t == T_MAP ? int32_t(map::count(data)) : 0;
}

// The kind's text made again, and shown.
void renew(view::Widget* w) {
    view::WidgetId id = w->id;
    w->update(w);
    view::mark_redraw(view::widget_at(id));
}

// Up and down move the selection, keeping it in view; a click selects the
// line under it. A new selection is told as select and, unless that was
// handled, as change.
int32_t text_list_event(view::Widget* w, uint32_t type, const view::EventRecord& e) {
    if (type == view::EV_FOCUS || type == view::EV_UNFOCUS) {
        renew(w);
        return 0;
    }
    if (type != view::EV_KEY && type != view::EV_CLICK) return 0;
    Cell* selected = view::facet_slot(&w->face, sym().selected);
    if (!selected) return 0;
    if (type == view::EV_CLICK && cell::type(selected) != T_INTEGER) cell::make_integer(selected, 0);
    int32_t old = cell::type(selected) == T_INTEGER ? cell::get_int(selected) : 0;
    int32_t sel = old;
    if (type == view::EV_CLICK) {
        sel = text_list_line(w, int32_t(e.y));
    } else {
        int32_t top = int32_t(w->data), height = view::widget_size(w).y;
        if (e.key == keys::UP) {
            if (sel > 1) sel--;
            if (sel - 1 < top && top > 0) top--;
        } else if (e.key == keys::DOWN) {
            if (sel < data_count(view::facet(&w->face, sym().data))) sel++;
            if (top < sel - height) top++;
        } else {
            return 0;
        }
        w->data = uint32_t(top);
    }
    if (sel == old) return 0;
    view::WidgetId id = w->id;
    bool taken = view::send_face_event(view::EV_SELECT, w, sel);
    if (!(w = view::widget_at(id))) return 0;
    // The select handler may have chosen otherwise, or closed the face.
    selected = view::facet_slot(&w->face, sym().selected);
    if (cell::type(view::facet(&w->face, view::syms().state)) != T_BLOCK || !selected ||
        cell::type(selected) != T_INTEGER || cell::get_int(selected) != old)
        return 0;
    cell::make_integer(selected, sel);
    renew(w);
    if (!taken) view::send_face_event(view::EV_CHANGE, view::widget_at(id), sel);
    return 0;
}

bool is_toggle(uint32_t type, const view::EventRecord& e) {
    return type == view::EV_CLICK || (type == view::EV_KEY && e.key == ' ');
}

// Space or a click turns a check over: none becomes true, a logic its
// opposite, anything else false.
int32_t check_event(view::Widget* w, uint32_t type, const view::EventRecord& e) {
    if (type == view::EV_FOCUS || type == view::EV_UNFOCUS) view::mark_redraw(w);
    Cell* data = view::facet_slot(&w->face, sym().data);
    if (!is_toggle(type, e) || !data) return 0;
    cell::make_logic(data, cell::type(data) == T_NONE || (cell::type(data) == T_LOGIC && !data->w1));
    view::WidgetId id = w->id;
    renew(w);
    view::send_face_event(view::EV_CHANGE, view::widget_at(id), 0);
    return 0;
}

// Space or a click sets a radio. A click's change is the global radio
// event function's, which turns the click into one: told here too, the
// actor would hear it twice.
int32_t radio_event(view::Widget* w, uint32_t type, const view::EventRecord& e) {
    if (type == view::EV_FOCUS || type == view::EV_UNFOCUS) view::mark_redraw(w);
    Cell* data = view::facet_slot(&w->face, sym().data);
    if (!is_toggle(type, e) || !data) return 0;
    cell::make_logic(data, true);
    view::WidgetId id = w->id;
    renew(w);
    if (type == view::EV_KEY) view::send_face_event(view::EV_CHANGE, view::widget_at(id), 0);
    return 0;
}

// The kinds' set-up.
void setup_kind(view::Widget* w) {
    const Symbols& s = sym();
    uint32_t type = w->type;
    if (view::is_window(w)) {
        add_window(w);
    } else if (same_symbol(type, s.base)) {
        w->render = render_base;
        read_caret_anchor(w, 0, 0);
    } else if (same_symbol(type, s.field)) {
        w->flags |= view::WF_CARET | view::WF_FOCUSABLE;
        w->render = render_field;
        w->event = field_event;
        measure_field(w);
    } else if (same_symbol(type, s.button)) {
        w->flags |= view::WF_FOCUSABLE;
        w->render = render_button;
        w->event = button_event;
    } else if (same_symbol(type, s.progress)) {
        w->update = update_progress;
        w->render = render_plain;
    } else if (same_symbol(type, s.text_list)) {
        w->flags |= view::WF_FOCUSABLE;
        w->update = update_text_list;
        w->render = render_list;
        w->event = text_list_event;
    } else if (same_symbol(type, s.check)) {
        w->flags |= view::WF_FOCUSABLE;
        w->update = update_check;
        w->render = render_mark;
        w->event = check_event;
    } else if (same_symbol(type, s.radio)) {
        w->flags |= view::WF_FOCUSABLE;
        w->update = update_radio;
        w->render = render_mark;
        w->event = radio_event;
    } else if (same_symbol(type, s.group_box)) {
        w->render = render_group_box;
    } else if (same_symbol(type, view::syms().rich_text)) {
        w->update = update_rich_text;
        w->render = render_plain;
    }
}

// The widget being made: its face has no handle yet while its first text is
// made, but the helpers that make it reach it all the same.
view::WidgetId making = 0;

// The face's `state` set to none: its widget is gone.
void reset_face_state(const Cell* face) {
    if (Cell* state = view::facet_slot(face, view::syms().state)) cell::make_none(state);
}

// The face taken out of the `parent` block of its font or para object.
void detach_sub(const Cell* face, uint32_t symbol) {
    const Cell* sub = view::facet(face, symbol);
    if (cell::type(sub) != T_OBJECT) return;
    const Cell* parents = view::facet(sub, sym().parent);
    if (cell::type(parents) != T_BLOCK) return;
    Node ctx = cell::object_context(face);
    uint32_t length = block::buffer_length(parents);
    for (uint32_t i = 0; i < length; i++) {
        const Cell* c = block::cell_at(parents, i);
        if (cell::type(c) == T_OBJECT && cell::object_context(c) == ctx) {
            block::close_gap(parents, i, 1);
            return;
        }
    }
}

void destroy_tree(const Cell* face, int32_t depth) {
    if (cell::type(face) != T_OBJECT || depth > 4096) return;
    Cell held = *face;  // the pane walked below may be the only holder
    view::Widget* w = is_face_handle(&held);
    if (w) {
        detach_sub(&held, view::syms().font);
        detach_sub(&held, view::syms().para);
    }
    // Children first, by index: the pane is read again after each one.
    for (uint32_t i = 0;; i++) {
        const Cell* pane = view::facet(&held, view::syms().pane);
        if (cell::type(pane) != T_BLOCK) break;
        uint32_t at = uint32_t(cell::series_index(pane)) + i;
        if (at >= block::buffer_length(pane)) break;
        Cell child = *block::cell_at(pane, at);
        if (is_face_handle(&child)) destroy_tree(&child, depth + 1);
    }
    if (w) view::free_widget(w->id);
    if (w || cell::type(view::facet(&held, view::syms().state)) == T_BLOCK) reset_face_state(&held);
}

}  // namespace

Cell call_tui_helper(const char* name, const Cell* args, uint32_t count) { return call_helper(name, args, count); }

view::Widget* widget_of(const Cell* face) {
    if (view::Widget* w = is_face_handle(face)) return w;
    view::Widget* w = view::widget_at(making);
    if (w && cell::type(face) == T_OBJECT && cell::object_context(&w->face) == cell::object_context(face)) return w;
    return nullptr;
}

view::WidgetId OS_make_view(const Cell* face, view::WidgetId parent) {
    uint32_t bits = get_flags(view::facet(face, sym().flags));
    view::Widget* w = view::make_widget(parent, face);
    w->type = type_symbol(face);
    if (bits & FACE_ALL_OVER) w->flags |= view::WF_ALL_OVER;
    if (bits & FACE_PASSWORD) w->flags |= WF_PASSWORD;
    if (bits & FACE_FOCUSABLE) w->flags |= view::WF_FOCUSABLE;
    if (bits & FACE_FULLSCREEN) w->flags |= view::WF_FULL_SCREEN;
    apply_size(w);
    apply_offset(w);
    if (!is_true(view::facet(face, sym().visible))) w->flags |= view::WF_HIDDEN;
    if (!is_true(view::facet(face, sym().enabled))) w->flags |= view::WF_DISABLED;
    setup_kind(w);
    // The widget's first text: its update may run code, which may make
    // widgets; the id finds it again.
    view::WidgetId id = w->id, outer = making;
    making = id;
    struct Made {
        view::WidgetId outer;
        ~Made() { making = outer; }
    } made{outer};
    w->update(w);
    w = view::widget_at(id);
    if (!w) return 0;
    if (parent) {
        set_image(w);
        extend_window_bounds(w);
        view::WindowRecord* record = window_of(w);
        if (record && view::is_flag(w, view::WF_CARET)) record->caret_count++;
        // Taking the focus tells the widget, which runs code. The face its
        // window names as selected (VID's focus) takes it from another.
        view::Widget* window = view::widget_at(view::window_id_of(w));
        const Cell* selected = window ? view::facet(&window->face, sym().selected) : nullptr;
        bool named = selected && cell::type(selected) == T_OBJECT &&
                     cell::object_context(selected) == cell::object_context(face);
        if (named) view::set_focus(w);
        else view::auto_focus(w);
        if (!(w = view::widget_at(id))) return 0;
    }
    set_rate(w);
    return w->id;
}

void OS_update_view(const Cell* face) {
    view::Widget* w = is_face_handle(face);
    if (!w) return;
    const Cell* state = view::facet(face, view::syms().state);
    if (block::get_length(state) < 2) return;
    const Cell* bits_cell = block::cell_at(state, uint32_t(cell::series_index(state)) + 1);
    uint32_t bits = cell::type(bits_cell) == T_INTEGER ? uint32_t(bits_cell->w2) : 0;
    if (bits & 0x2) apply_offset(w);
    if (bits & 0x4) apply_size(w);
    if (bits & (0x2 | 0x4)) window_bounds_follow(w);
    if (bits & 0x400 && view::is_window(w)) {
        const Cell* selected = view::facet(face, sym().selected);
        view::Widget* target = cell::type(selected) == T_OBJECT ? is_face_handle(selected) : w;
        view::WindowRecord* record = view::window_record(w->id);
        view::WidgetId old = record ? record->focus : 0, id = w->id;
        if (target && target->id != old) {
            view::set_focus(target);
            if (!(w = view::widget_at(id))) return;
        }
    }
    if (bits & 0x100) set_flag(w, view::WF_DISABLED, !is_true(view::facet(face, sym().enabled)));
    if (bits & 0x200) set_flag(w, view::WF_HIDDEN, !is_true(view::facet(face, sym().visible)));
    if (bits & 0x800) apply_face_flags(w);
    if (bits & 0x10) set_image(w);
    if (bits & 0x10000) set_rate(w);
    if (bits & 0x8 && same_symbol(w->type, sym().field)) measure_field(w);
    w->update(w);
    view::mark_redraw(w);
    // The widget's update may have run code: the state is read again.
    state = view::facet(face, view::syms().state);
    if (cell::type(state) == T_BLOCK && block::get_length(state) >= 2) {
        Cell* slot = block::writable_cell_at(state, uint32_t(cell::series_index(state)) + 1);
        if (cell::type(slot) == T_INTEGER) cell::make_integer(slot, 0);
    }
}

void OS_update_facet(const Cell* owner, const Cell* word, const Cell* action, const Cell* index, const Cell* part) {
    view::Widget* w = is_face_handle(owner);
    if (!w) return;
    if (cell::type(word) == T_WORD && same_symbol(cell::word_symbol(word), view::syms().pane)) return;
    bool data = cell::type(word) == T_WORD && same_symbol(cell::word_symbol(word), sym().data);
    if (data && same_symbol(w->type, sym().text_list) && cell::type(action) == T_WORD) {
        uint32_t act = symbol::resolve(cell::word_symbol(action));
        bool removal = false, clear = act == symbol::resolve(symbol::intern("clear"));
        for (const char* name : {"remove", "take", "move"}) removal |= act == symbol::resolve(symbol::intern(name));
        if (removal || clear) {
            // Told before the change: what is left is counted from the
            // index and the part the change takes.
            int32_t at = cell::type(index) == T_INTEGER ? cell::get_int(index) : 0;
            if (at < 0) at = 0;
            if (int32_t(w->data) > at) w->data = uint32_t(at);
            const Cell* list = view::facet(owner, sym().data);
            Cell* selected = view::facet_slot(owner, sym().selected);
            if (selected && cell::type(selected) == T_INTEGER && cell::type(list) == T_BLOCK) {
                int32_t taken = cell::type(part) == T_INTEGER ? cell::get_int(part) : 0;
                int32_t left = clear ? at : block::get_length(list) - (act == symbol::resolve(symbol::intern("move")) ? 0 : taken);
                if (left < 0) left = 0;
                if (cell::get_int(selected) > left) cell::make_integer(selected, left);
            }
            w->flags |= WF_RENEW;
        }
    }
    if (data && cell::type(part) == T_NONE &&
        (same_symbol(w->type, symbol::intern("drop-list")) || same_symbol(w->type, symbol::intern("drop-down"))))
        return;
    OS_update_view(owner);
}

void OS_destroy_view(const Cell* face, bool ends_loop) {
    view::Widget* w = is_face_handle(face);
    bool window = w && view::is_window(w);
    destroy_tree(face, 0);
    if (window && ends_loop) post_quit_msg();
    if (window && !view::tree.windows.empty()) {
        view::activate_window(&view::tree.windows.back());
    } else if (window) {
        view::end_if_idle();
    }
}

void field_click(view::Widget* w, int32_t x) {
    const Cell* text = view::facet(&w->face, view::syms().text);
    view::Extent e = view::text_extent(view::text_of(text), x < 0 ? 0 : x);
    w->edit.index = e.chars;
    w->edit.column = e.width;
    view::mark_redraw(w);
}

bool field_key(view::Widget* w, int32_t key) {
    if (key == 9 || key == 13) return false;
    view::WidgetId id = w->id;
    Cell* slot = view::facet_slot(&w->face, view::syms().text);
    if (!slot) return false;
    if (cell::type(slot) != T_STRING) {
        string::write_cell(slot, 0);
        if (!(w = view::widget_at(id)) || !(slot = view::facet_slot(&w->face, view::syms().text))) return false;
        // The face hears of the new text's changes in place, as of any text
        // set through it.
        Cell face = w->face, word = word::intern("text");
        ownership::assign(slot, &face, &word);
    }
    // The text may have changed since the caret was placed: a caret past
    // its end goes back to where the text ends.
    int32_t length = int32_t(view::text_of(slot).length);
    if (w->edit.index < 0 || w->edit.index > length) measure_field(w);
    uint32_t base = uint32_t(cell::series_index(slot));
    view::Widget::Edit& e = w->edit;
    if (key == 8 || key == 127) {
        if (e.index > 0) string::remove_at(slot, base + uint32_t(--e.index), 1);
    } else if (key == -23 || key == 2) {
        if (e.index > 0) e.index--;
    } else if (key == -22 || key == 6) {
        if (e.index < length) e.index++;
    } else if (key >= 32) {
        if (view::widget_size(w).x - view::width_at(uint32_t(key), e.column) >= e.width) {
            string::insert_char(string::buffer_of(slot), base + uint32_t(e.index), uint32_t(key));
            e.index++;
        }
    }
    // Measured again: a tab's width depends on where it stands.
    view::Text t = view::text_of(slot);
    e.column = view::line_columns(t, uint32_t(e.index));
    e.width = view::line_columns(t, t.length);
    view::mark_redraw(w);
    return true;
}

int32_t text_list_line(view::Widget* w, int32_t y) {
    int32_t count = data_count(view::facet(&w->face, sym().data));
    int32_t line = int32_t(w->data) + (y < 0 ? 0 : y) + 1;
    return line > count ? count : line;
}

int32_t colour_depth() {
    static int32_t depth = 0;
    if (!depth) {
        Cell answer = call_helper("check-color-support", nullptr, 0);
        depth = cell::type(&answer) == T_INTEGER ? cell::get_int(&answer) : 4;
    }
    return depth;
}


void reset_state() {
    screen.caret_x = screen.caret_y = -1;
    screen.origin_col = screen.origin_row = 0;
    screen.rows_above = 0;
    screen.redraw = false;
    screen.painted = false;
    screen.cursor_x = -1;
}

}  // namespace view
}  // namespace zel
