// The platform routines of the view engine. Each reads its arguments from the
// call frame (the call has checked them against its spec) and leaves its
// answer in the result slot; the widgets they make, update and destroy are
// view/widgets.cpp's.
#include "view/platform_routines.h"

#include <iterator>

#include "core/block.h"
#include "core/handle.h"
#include "core/object.h"
#include "core/ownership.h"
#include "core/roots.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/support.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "kernel/casefold.h"
#include "kernel/raise.h"
#include "library/routines.h"
#include "platform/terminal.h"
#include "view/draw.h"
#include "view/event_loop.h"
#include "view/paint.h"
#include "view/render_face.h"
#include "view/rich_text.h"
#include "view/route.h"
#include "view/text_layout.h"
#include "view/widgets.h"

namespace zel {
namespace view {

namespace {

// arg(0) is both the first argument and the result slot: routines read it, then overwrite it with
// their answer.
Cell* arg(uint32_t k) { return stack::arg(k); }
void answer_none() { cell::make_none(arg(0)); }

struct FlagBit {
    const char* name;
    uint32_t bit;
};

// The flag words a face may name, each with the bit it sets.
const FlagBit FLAG_BITS[] = {
    {"all-over", 0x1u},          {"focusable", 0x2u},         {"tri-state", 0x20000u},
    {"scrollable", 0x40000u},    {"password", 0x80000u},      {"no-sync", 0x100000u},
    {"fullscreen", 0x200000u},   {"popup", 0x1000000u},       {"modal", 0x2000000u},
    {"resize", 0x4000000u},      {"no-buttons", 0x8000000u},  {"no-max", 0x10000000u},
    {"no-min", 0x20000000u},     {"no-title", 0x40000000u},   {"no-border", 0x80000000u},
};

// Both sides are compared through symbol::resolve. A word matching no entry raises
// script-invalid-arg carrying that word.
uint32_t flag_bit(const Cell* word) {
    uint32_t id = symbol::resolve(cell::word_symbol(word));
    for (const FlagBit& f : FLAG_BITS)
        if (symbol::resolve(symbol::intern(f.name)) == id) return f.bit;
    error::raise(Err::script_invalid_arg, word);
}

const Cell* facet(const Cell* face, const char* name) { return view::facet(face, symbol::intern(name)); }

// False when the type facet is not a word.
bool is_type(const Cell* face, const char* name) {
    const Cell* t = facet(face, "type");
    return cell::type(t) == T_WORD &&
           symbol::resolve(cell::word_symbol(t)) == symbol::resolve(symbol::intern(name));
}

// The value's datatype is wrapped in a cell to serve as the error's argument.
[[noreturn]] void raise_invalid_type(const Cell* value) {
    Cell datatype;
    cell::make_datatype(&datatype, cell::type(value));
    error::raise(Err::script_invalid_type, &datatype);
}

// ---- the routines, in the platform object's member order ------------------------

void make_null_handle() { handle::init_cell(arg(0), 0, handle::NONE); }

void fetch_all_screens() { answer_none(); }

// The size is measured again on each call, so the pair follows resizes (80 x 24 when unmeasured).
void get_screen_size() {
    view::read_size();
    pair::init_cell(arg(0), view::screen.columns, view::screen.rows);
}

// Width in cells of the widest line, and the count of lines.
void size_text() {
    // A none value falls back to the face's text facet, and any other non-string raises. A face
    // whose text is not a string gives none.
    const Cell* text = arg(1);
    if (cell::type(text) == T_NONE) text = facet(arg(0), "text");
    else if (cell::type(text) != T_STRING) raise_invalid_type(text);
    if (cell::type(text) != T_STRING) return answer_none();
    get_text_size(text, arg(0));
}

// A change inside a facet's series: the face's widget takes it.
void on_change_facet() {
    // By the spec's order these are owner, word, action, index and part; owners that are not
    // objects are ignored.
    if (cell::type(arg(0)) == T_OBJECT) OS_update_facet(arg(0), arg(1), arg(3), arg(5), arg(6));
    answer_none();
}
void update_text() { answer_none(); }
void update_font() { answer_none(); }
void update_para_() {
    if (cell::type(arg(0)) == T_OBJECT) update_para(arg(0));
    answer_none();
}
void destroy_view() {
    // The empty? logic is read as its w1 field being nonzero.
    if (cell::type(arg(0)) == T_OBJECT) OS_destroy_view(arg(0), arg(1)->w1 != 0);
    answer_none();
}

// An image taken off a face no longer tells the face of its changes.
void detach_image() {
    ownership::release(arg(0));
    answer_none();
}

// A block must hold faces only; a screen face has nothing to update.
void update_view() {
    // A block is checked whole before any face is updated, so a bad item raises before anything
    // changes.
    const Cell* v = arg(0);
    if (cell::type(v) == T_BLOCK) {
        for (const Cell *c = block::cell_at(v, uint32_t(cell::series_index(v))), *end = block::tail_cell(v);
             c < end; c++)
            if (cell::type(c) != T_OBJECT) raise_invalid_type(c);
        // The faces are updated by index: an update may run code.
        Cell list = *v;
        // The length is read again on every pass, because an update may change the block.
        for (uint32_t i = uint32_t(cell::series_index(&list)); i < block::buffer_length(&list); i++) {
            Cell face = *block::cell_at(&list, i);
            if (cell::type(&face) == T_OBJECT && cell::type(facet(&face, "state")) == T_BLOCK) OS_update_view(&face);
        }
    } else if (cell::type(v) != T_OBJECT) {
        raise_invalid_type(v);
    } else if (!is_type(v, "screen")) {
        OS_update_view(v);
    }
    answer_none();
}

void refresh_window() {
    view::mark_redraw(view::widget_at(handle::value_of(arg(0))));
    answer_none();
}

void redraw() {
    if (view::Widget* w = is_face_handle(arg(0))) view::mark_redraw(w);
    answer_none();
}

void show_window() {
    view::Widget* w = view::widget_at(handle::value_of(arg(0)));
    while (w && !view::is_window(w)) w = view::widget_at(w->parent);
    if (w) view::activate_window(view::window_record(w->id));
    answer_none();
}

void make_view() {
    view::WidgetId id = OS_make_view(arg(0), handle::value_of(arg(1)));
    // The new widget's id, as a window handle, replaces the face in the result slot.
    handle::init_cell(arg(0), id, handle::WINDOW);
}

// The image, drawn on, is the answer.
void draw_image() { view::run_on_image(arg(0), arg(1)); }

void draw_face() {
    get_flags(facet(arg(0), "flags"));
    answer_none();
}

void do_event_loop() {
    // A true no-wait? passes 1, and the answer is what do_events returns.
    bool found = do_events(cell::get_logic(arg(0)) ? 1 : 0);
    cell::make_logic(arg(0), found);
}

void exit_event_loop() {
    post_quit_msg();
    answer_none();
}

void request_font() {}  // the font, unchanged, is already the result

// The file and folder requesters are views that TUI-helpers lays out.
void request_file() { *arg(0) = call_tui_helper("request-file", arg(0), 5); }
void request_dir() { *arg(0) = call_tui_helper("request-dir", arg(0), 5); }

void text_box_metrics() {
    // A face other than rich-text raises face-type with its type facet.
    if (!is_type(arg(0), "rich-text")) error::raise(Err::script_face_type, facet(arg(0), "type"));
    if (cell::type(facet(arg(0), "text")) != T_STRING) return answer_none();
    Cell answer;
    // The answer is built aside, because arg(0) is the box that OS_text_box_metrics still reads.
    OS_text_box_metrics(arg(0), arg(1), cell::get_int(arg(2)), &answer);
    *arg(0) = answer;
}

void update_scroller() { answer_none(); }
void set_dark_mode() { answer_none(); }
void support_dark_mode() { cell::make_logic(arg(0), false); }
void toggle_gpu() { answer_none(); }

const routines::Def PLATFORM[] = {
    {"make-null-handle", "return: [handle!]", make_null_handle},
    {"fetch-all-screens", "", fetch_all_screens},
    {"get-screen-size", "id [integer!] return: [pair!]", get_screen_size},
    {"size-text", "face [object!] value [any-type!]", size_text},
    {"on-change-facet", "owner word value action new index part", on_change_facet},
    {"update-text", "face", update_text},
    {"update-font", "font [object!] flags [integer!]", update_font},
    {"update-para", "face flags", update_para_},
    {"destroy-view", "face empty? [logic!]", destroy_view},
    {"detach-image", "img [image!]", detach_image},
    {"update-view", "face [any-type!]", update_view},
    {"refresh-window", "h [handle!]", refresh_window},
    {"redraw", "face", redraw},
    {"show-window", "id [handle!]", show_window},
    {"make-view", "face [object!] parent [handle!] return: [handle!]", make_view},
    {"draw-image", "image [image!] cmds [block!]", draw_image},
    {"draw-face", "face cmds", draw_face},
    {"do-event-loop", "no-wait? [logic!] return: [logic!]", do_event_loop},
    {"exit-event-loop", "", exit_event_loop},
    {"request-font", "font selected mono?", request_font},
    {"request-file", "title name filter save? [logic!] multi? [logic!]", request_file},
    {"request-dir", "title dir filter keep? [logic!] multi? [logic!]", request_dir},
    {"text-box-metrics", "box [object!] arg0 type [integer!]", text_box_metrics},
    {"update-scroller", "scroller flags", update_scroller},
    {"set-dark-mode", "face dark?", set_dark_mode},
    {"support-dark-mode?", "return: [logic!]", support_dark_mode},
    {"toggle-GPU", "", toggle_gpu},
};

// Root indexes of the kept routines, in PLATFORM order. They are filled only by bind, so the
// hand-over needs bind first.
uint32_t kept[std::size(PLATFORM)];
bool bound = false;

// The hand-over: a new block of the platform routines, in member order.
void gui_routines() {
    // The block is sized for every routine, and each is copied from its root in member order.
    Cell* b = block::write_cell(arg(0), int32_t(std::size(PLATFORM)));
    for (uint32_t k : kept) block::append_copy(b, roots::at(k));
}

// The routines of TUI-helpers.
void focused() { cell::make_logic(arg(0), is_has_focus(widget_of(arg(0)))); }
void widget_data_() { cell::make_integer(arg(0), int32_t(widget_data(widget_of(arg(0))))); }
void set_face_ui() {
    if (view::Widget* w = widget_of(arg(0))) set_widget_ui(w, cell::series_node(arg(1)));
    answer_none();
}

const routines::Def HELPERS[] = {
    {"focused?", "face [object!] return: [logic!]", focused},
    {"widget-data", "face [object!] return: [integer!]", widget_data_},
    {"set-face-ui", "face [object!] ui [string!]", set_face_ui},
};
uint32_t kept_helpers[std::size(HELPERS)];

void tui_routines() {
    Cell* b = block::write_cell(arg(0), int32_t(std::size(HELPERS)));
    for (uint32_t k : kept_helpers) block::append_copy(b, roots::at(k));
}

const routines::Def HAND_OVER[] = {
    {"gui-routines", R"~("Internal Use Only" return: [block!])~", gui_routines},
    {"tui-routines", R"~("Internal Use Only" return: [block!])~", tui_routines},
};

}  // namespace

// A single word gives its bit. In a block, items that are not words are skipped and the bits are
// ORed together.
uint32_t get_flags(const Cell* flags) {
    if (cell::type(flags) == T_WORD) return flag_bit(flags);
    if (cell::type(flags) != T_BLOCK) return 0;
    uint32_t bits = 0;
    for (const Cell *c = block::cell_at(flags, uint32_t(cell::series_index(flags))), *end = block::tail_cell(flags);
         c < end; c++)
        if (cell::type(c) == T_WORD) bits |= flag_bit(c);
    return bits;
}

void bind() {
    // The flag makes repeated calls return without registering again.
    if (bound) return;
    bound = true;
    // Decoded input now goes to route_event.
    view::route = view::route_event;
    for (uint32_t i = 0; i < std::size(PLATFORM); i++) kept[i] = routines::keep(PLATFORM[i].name, PLATFORM[i].spec, PLATFORM[i].fn);
    for (uint32_t i = 0; i < std::size(HELPERS); i++)
        kept_helpers[i] = routines::keep(HELPERS[i].name, HELPERS[i].spec, HELPERS[i].fn);
    // The hand-over words are bound last, after every routine they answer has been kept.
    routines::bind_all(HAND_OVER);
}

}  // namespace view
}  // namespace zel
