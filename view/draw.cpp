// The DRAW dialect's interpreter: the command table with each command's
// argument rules, the shape sub-dialect, set-words that capture positions,
// nested blocks under a recursion guard, the pen, fill and font state, and
// the two targets (a face's cells, an image's pixels).
#include "view/draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/block.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/error.h"
#include "core/logic.h"
#include "core/runtime_words.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/image.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/tuple.h"
#include "kernel/hooks.h"
#include "kernel/memory.h"
#include "kernel/raise.h"
#include "kernel/temp_roots.h"
#include "view/platform_routines.h"
#include "view/terminal_modes.h"
#include "view/text_layout.h"

namespace zel {
namespace view {

namespace {

// ---- the words of the dialect ---------------------------------------------------

// Commands in the order they are matched, then the other words the
// arguments name.
#define DRAW_WORDS(X)                                                                                      \
    X(pen, "pen") X(fill_pen, "fill-pen") X(box, "box") X(line, "line") X(line_width, "line-width")          \
    X(line_join, "line-join") X(line_cap, "line-cap") X(line_pattern, "line-pattern") X(triangle, "triangle") \
    X(polygon, "polygon") X(circle, "circle") X(ellipse, "ellipse") X(anti_alias, "anti-alias")              \
    X(font, "font") X(text, "text") X(arc, "arc") X(curve, "curve") X(spline, "spline") X(image, "image")    \
    X(shadow, "shadow") X(clip, "clip") X(shape, "shape") X(rotate, "rotate") X(scale, "scale")              \
    X(translate, "translate") X(skew, "skew") X(transform, "transform") X(push, "push") X(matrix, "matrix")  \
    X(reset_matrix, "reset-matrix") X(invert_matrix, "invert-matrix")                                        \
    X(off, "off") X(linear, "linear") X(radial, "radial") X(diamond, "diamond") X(pattern, "pattern")        \
    X(bitmap, "bitmap") X(pad, "pad") X(repeat, "repeat") X(reflect, "reflect") X(tile, "tile")             \
    X(flip_x, "flip-x") X(flip_y, "flip-y") X(flip_xy, "flip-xy") X(clamp, "clamp") X(closed, "closed")      \
    X(border, "border") X(crop, "crop") X(inset, "inset") X(replace, "replace") X(intersect, "intersect")    \
    X(union_, "union") X(xor_, "xor") X(exclude, "exclude") X(move, "move") X(hline, "hline")               \
    X(vline, "vline") X(curv, "curv") X(qcurve, "qcurve") X(qcurv, "qcurv") X(close, "close")               \
    X(sweep, "sweep") X(large, "large")

enum Word : uint32_t {
#define X(id, name) W_##id,
    DRAW_WORDS(X)
#undef X
        WORD_COUNT
};
constexpr uint32_t COMMAND_COUNT = W_invert_matrix + 1;
constexpr uint32_t NO_WORD = WORD_COUNT;

const char* const WORD_NAMES[] = {
#define X(id, name) name,
    DRAW_WORDS(X)
#undef X
};

// The canonical symbol of each word, interned on first use.
const uint32_t* canonical_words() {
    static uint32_t ids[WORD_COUNT];
    static bool made = false;
    if (!made) {
        for (uint32_t k = 0; k < WORD_COUNT; k++) ids[k] = symbol::resolve(symbol::intern(WORD_NAMES[k]));
        made = true;
    }
    return ids;
}

bool is_any_word(const Cell* v) {
    uint32_t t = cell::type(v);
    return t == T_WORD || t == T_LIT_WORD || t == T_SET_WORD || t == T_GET_WORD;
}

// The dialect word a word value spells among [first, last), or NO_WORD.
uint32_t word_of(const Cell* v, uint32_t first, uint32_t last) {
    if (!is_any_word(v)) return NO_WORD;
    const uint32_t* ids = canonical_words();
    uint32_t s = symbol::resolve(cell::word_symbol(v));
    for (uint32_t k = first; k < last; k++)
        if (ids[k] == s) return k;
    return NO_WORD;
}


// The slot of a word's value without raising: null when it has none.
Cell* slot_of_word(const Cell* word) {
    Cell w = *word;
    Node ctx = cell::word_context(&w);
    if (!ctx) return nullptr;
    if (cell::word_index(&w) < 0) cell::set_word_index(&w, context::lookup_word(ctx, cell::word_symbol(&w), false));
    return context::bound_slot(&w);
}

const Cell* value_of_word(const Cell* word) {
    const Cell* v = slot_of_word(word);
    return v && cell::type(v) != T_UNSET ? v : nullptr;
}

// A value, or the value of a word, when it is of the type.
const Cell* value_or_word(const Cell* v, uint32_t type) {
    if (cell::type(v) == T_WORD) v = value_of_word(v);
    return v && cell::type(v) == type ? v : nullptr;
}

bool is_point(const Cell* v) { return cell::type(v) == T_PAIR || cell::type(v) == T_POINT2D; }
bool is_number(const Cell* v) { return cell::type(v) == T_INTEGER || cell::type(v) == T_FLOAT; }
bool is_colour(const Cell* v) {
    const Cell* t = value_or_word(v, T_TUPLE);
    return t && (tuple::count(t) == 3 || tuple::count(t) == 4);
}

// A float coordinate truncated, NaN as 0, kept to the 32-bit range.
int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    return int64_t(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

struct Point {
    int64_t x, y;
};
Point point_of(const Cell* v) {
    if (cell::type(v) == T_PAIR) return {pair::x_of(v), pair::y_of(v)};
    return {truncated(point::get(v, 0)), truncated(point::get(v, 1))};
}
double number_of(const Cell* v) {
    return cell::type(v) == T_INTEGER ? double(cell::get_int(v)) : cell::get_float(v);
}

// ---- the recursion guard ----------------------------------------------------------

// The blocks being run, as a stack and as a set of their nodes, so a block
// is found in constant time however deep the nesting. Blocks leave in the
// reverse order they came, so a slot is emptied by clearing it: no block
// still in the set was placed past it.
struct Guard {
    std::vector<Node> order;
    std::vector<Node> slots{std::vector<Node>(64, 0)};

    size_t find(Node n) const {
        size_t mask = slots.size() - 1, k = (n * size_t(2654435761u)) & mask;
        while (slots[k] && slots[k] != n) k = (k + 1) & mask;
        return k;
    }
    bool contains(Node n) const { return slots[find(n)] == n; }
    void push(Node n) {
        if ((order.size() + 1) * 2 > slots.size()) {
            slots.assign(slots.size() * 2, 0);
            for (Node m : order) slots[find(m)] = m;
        }
        slots[find(n)] = n;
        order.push_back(n);
    }
    void pop() {
        slots[find(order.back())] = 0;
        order.pop_back();
    }
    // A run left by a machine-level error leaves blocks behind.
    void reset() {
        for (Node n : order) slots[find(n)] = 0;
        order.clear();
    }
};
Guard guard;

// ---- a run --------------------------------------------------------------------------

// The pen, fill and font, saved and restored around the blocks of push, the
// transformations and clip.
struct PenState {
    bool pen_on, fill_on, font_set;
    uint32_t pen, fill, font;
};

struct Run {
    view::Raster raster;
    bool on_cells;
    view::Widget* widget;
    uint32_t render_flags;
    uint32_t font;  // the text colour from a font
    bool font_set;
    Failure failure;

    PenState save() const { return {raster.pen_on, raster.fill_on, font_set, raster.pen, raster.fill, font}; }
    void restore(const PenState& s) {
        raster.pen_on = s.pen_on, raster.fill_on = s.fill_on, font_set = s.font_set;
        raster.pen = s.pen, raster.fill = s.fill, font = s.font;
    }
    uint32_t colour(const Cell* tuple) const {
        return on_cells ? view::rgb_to_palette(view::tuple_to_rgb(tuple)) : image::from_tuple(tuple);
    }
};

// A position in a block being run: its cells stay where they are for the
// run, as nothing in it evaluates code.
struct Cursor {
    Run& run;
    Node node;
    const Cell* cells;
    uint32_t at, count;

    const Cell* peek() const { return at < count ? cells + at : nullptr; }
    bool next_is(bool (*test)(const Cell*)) const { return at < count && test(cells + at); }
    bool fail(bool infinite = false) {
        run.failure.failed = true;
        run.failure.infinite = infinite;
        cell::make_series(&run.failure.at, T_BLOCK, node, int32_t(at));
        return false;
    }
    // A required argument: taken when the next value passes the test.
    const Cell* take(bool (*test)(const Cell*)) {
        if (!next_is(test)) return fail(), nullptr;
        return cells + at++;
    }
    const Cell* take_optional(bool (*test)(const Cell*)) { return next_is(test) ? cells + at++ : nullptr; }
    bool take_point(Point* p) {
        const Cell* v = take(is_point);
        if (v) *p = point_of(v);
        return v != nullptr;
    }
    // An optional word among the dialect's words [first, last].
    uint32_t take_word(Word first, Word last) {
        const Cell* v = peek();
        uint32_t w = v && cell::type(v) == T_WORD ? word_of(v, first, last + 1) : NO_WORD;
        if (w != NO_WORD) at++;
        return w;
    }
    bool take_word(Word w) { return take_word(w, w) == w; }
};

Cursor cursor_of(Run& run, const Cell* block) {
    SeriesBuffer* b = node::buffer(cell::series_node(block));
    return Cursor{run, cell::series_node(block), series::cells(b), uint32_t(cell::series_index(block)),
                  uint32_t(block::cell_count(b))};
}

bool run_block(Run& run, const Cell* block);
bool run_shape(Run& run, const Cell* block);

// A nested block just taken at the cursor: refused, at its place, when it
// is already running.
bool run_nested(Cursor& c, const Cell* block, bool shape) {
    if (guard.contains(cell::series_node(block))) return c.at--, c.fail(true);
    return shape ? run_shape(c.run, block) : run_block(c.run, block);
}

// A block run between a save and a restore of the pen state.
bool run_saved(Cursor& c, const Cell* block) {
    PenState saved = c.run.save();
    bool ok = run_nested(c, block, false);
    c.run.restore(saved);
    return ok;
}

// A set-word takes the block at the value after it.
bool set_position(Cursor& c) {
    Cell word = c.cells[c.at];
    if (!slot_of_word(&word)) return c.fail();
    Cell position;
    cell::make_series(&position, T_BLOCK, c.node, int32_t(c.at + 1));
    context::set_word_value(&word, &position, cell::word_context(&word), false);
    c.at++;
    return true;
}

bool is_block(const Cell* v) { return cell::type(v) == T_BLOCK; }
bool is_integer(const Cell* v) { return cell::type(v) == T_INTEGER; }
bool is_float(const Cell* v) { return cell::type(v) == T_FLOAT; }
bool is_plain_word(const Cell* v) { return cell::type(v) == T_WORD; }
bool is_scale(const Cell* v) { return is_number(v) || cell::type(v) == T_PERCENT; }
bool is_text(const Cell* v) { return cell::type(v) == T_STRING || cell::type(v) == T_OBJECT; }
bool is_image(const Cell* v) { return value_or_word(v, T_IMAGE) != nullptr; }
bool is_font(const Cell* v) { return value_or_word(v, T_OBJECT) != nullptr; }
bool is_pen_name(const Cell* v) {
    return cell::type(v) == T_LIT_WORD && word_of(v, W_pen, W_fill_pen + 1) != NO_WORD;
}

// At least n points, then any more; each taken point is handed to each.
template <class Each>
bool take_points(Cursor& c, uint32_t n, Each each) {
    Point p;
    for (uint32_t k = 0; k < n; k++) {
        if (!c.take_point(&p)) return false;
        each(p);
    }
    while (const Cell* v = c.take_optional(is_point)) each(point_of(v));
    return true;
}
bool skip_points(Cursor& c, uint32_t n) {
    return take_points(c, n, [](Point) {});
}

// Exactly n points.
bool skip_exact(Cursor& c, uint32_t n) {
    for (uint32_t k = 0; k < n; k++)
        if (!c.take(is_point)) return false;
    return true;
}

// Two optional points: none, or both.
bool optional_points(Cursor& c) { return !c.next_is(is_point) || skip_exact(c, 2); }

// ---- pens -----------------------------------------------------------------------------

// A gradient: its points and numbers, two or more colour stops (each
// perhaps with an offset), perhaps a spread word.
bool gradient(Cursor& c) {
    while (c.next_is(is_point) || c.next_is(is_number)) c.at++;
    uint32_t stops = 0;
    while (c.take_optional(is_colour)) {
        c.take_optional(is_float);
        stops++;
    }
    if (stops < 2) return c.fail();
    c.take_word(W_pad, W_reflect);
    return true;
}

bool tile_word(Cursor& c) { return c.take_word(W_tile, W_clamp), true; }

// pen and fill-pen: a colour, off, a gradient, a pattern or a bitmap; only
// a colour and off change what is drawn.
bool pen(Cursor& c, bool fill) {
    Run& run = c.run;
    const Cell* v = c.peek();
    if (v && is_colour(v)) {
        uint32_t colour = run.colour(value_or_word(v, T_TUPLE));
        c.at++;
        if (fill) {
            run.raster.fill = colour, run.raster.fill_on = true;
        } else {
            run.raster.pen = colour, run.raster.pen_on = true;
            if (!run.font_set) run.font = colour;
        }
        return true;
    }
    switch (c.take_word(W_off, W_bitmap)) {
    case W_off: (fill ? run.raster.fill_on : run.raster.pen_on) = false; return true;
    case W_linear: case W_radial: case W_diamond: return gradient(c);
    case W_pattern:
        if (!c.take(is_point) || !optional_points(c)) return false;
        tile_word(c);
        return c.take(is_block) != nullptr;
    case W_bitmap:
        if (!c.take(is_image) || !optional_points(c)) return false;
        return tile_word(c);
    default: return c.fail();
    }
}

// The font's colour becomes the text colour; a font without one gives the
// text colour back to the pen.
bool font(Cursor& c) {
    const Cell* v = c.take(is_font);
    if (!v) return false;
    uint32_t rgb;
    c.run.font_set = c.run.on_cells && view::font_color(value_or_word(v, T_OBJECT), &rgb);
    if (c.run.font_set) c.run.font = view::rgb_to_palette(rgb);
    return true;
}

// ---- text ----------------------------------------------------------------------------

// Text is written with escapes read and wrapped at the face's right edge,
// in the font colour, else the pen's, on the face's own background; a face
// brings its para and, for rich text, its styled cells.
void text(Run& run, Point at, const Cell* value) {
    if (!run.on_cells) return;
    const view::FacetSymbols& s = view::syms();
    const view::Raster& r = run.raster;
    int64_t x = at.x + r.origin_x, y = at.y + r.origin_y;
    if (x < INT32_MIN / 2 || x > INT32_MAX / 2 || y < INT32_MIN / 2 || y > INT32_MAX / 2) return;
    view::TextStyle style{};
    style.attrs = run.render_flags & view::ATTR_CELL_MASK & ~view::ATTR_CONTINUATION;
    style.render = view::RENDER_ESCAPES;
    style.para = view::PARA_WRAP;
    style.foreground = run.font_set ? run.font : r.pen_on ? r.pen : 0;
    style.background = view::colour_of_value(view::facet(&run.widget->face, s.color));
    style.wrap_right = r.origin_x + view::widget_size(run.widget).x;
    if (cell::type(value) == T_OBJECT) {
        const Cell* para = view::facet(value, s.para);
        if (cell::type(para) == T_OBJECT) style.para = view::para_flags(para);
        view::Widget* face_widget = view::is_face_handle(value);
        if (face_widget && !face_widget->run.empty()) {
            view::draw_run({face_widget->run.data(), uint32_t(face_widget->run.size())}, int32_t(x), int32_t(y), r.clip,
                          style);
            return;
        }
        value = view::facet(value, s.text);
        if (cell::type(value) != T_STRING) return;
    }
    view::draw_text(view::text_of(value), int32_t(x), int32_t(y), r.clip, style);
}

// ---- the commands ----------------------------------------------------------------------

// An optional lit-word naming the pen a transformation is for.
void pen_name(Cursor& c) { c.take_optional(is_pen_name); }

// The optional block of a transformation or clip, run with the state saved.
bool optional_block(Cursor& c) {
    const Cell* b = c.take_optional(is_block);
    return !b || run_saved(c, b);
}

// image: the image, perhaps one or two points, perhaps a colour key, then
// perhaps border, or crop with two points.
bool image_command(Cursor& c) {
    if (!c.take(is_image)) return false;
    if (c.take_optional(is_point)) c.take_optional(is_point);
    c.take_optional(is_colour);
    if (c.take_word(W_crop)) return skip_exact(c, 2);
    c.take_word(W_border);
    return true;
}

// shadow: off, or an offset, perhaps blur and spread, a colour, inset.
bool shadow(Cursor& c) {
    if (c.take_word(W_off)) return true;
    if (!c.take(is_point)) return false;
    if (c.take_optional(is_integer)) c.take_optional(is_integer);
    c.take_optional(is_colour);
    c.take_word(W_inset);
    return true;
}

// clip: two points or a shape block, perhaps a mode, perhaps a block.
bool clip(Cursor& c) {
    if (const Cell* shape = c.take_optional(is_block)) {
        if (!run_nested(c, shape, true)) return false;
    } else if (!skip_exact(c, 2)) {
        return false;
    }
    c.take_word(W_replace, W_exclude);
    return optional_block(c);
}

// matrix: a block of six numbers.
bool matrix(Cursor& c) {
    const Cell* b = c.take(is_block);
    if (!b) return false;
    Cursor inner = cursor_of(c.run, b);
    for (int k = 0; k < 6; k++)
        if (!inner.take(is_number)) return false;
    return inner.at == inner.count || inner.fail();
}

bool command(Cursor& c, uint32_t w) {
    Run& run = c.run;
    view::Raster& r = run.raster;
    Point p[3];
    switch (w) {
    case W_pen: return pen(c, false);
    case W_fill_pen: return pen(c, true);
    case W_box:
        if (!c.take_point(&p[0]) || !c.take_point(&p[1])) return false;
        c.take_optional(is_number);  // a corner radius: cells have none
        view::draw_box(r, p[0].x, p[0].y, p[1].x, p[1].y);
        return true;
    case W_line: {
        bool first = true;
        return take_points(c, 2, [&](Point q) {
            if (!first) view::draw_line(r, p[0].x, p[0].y, q.x, q.y);
            first = false;
            p[0] = q;
        });
    }
    case W_line_width: return c.take(is_number) != nullptr;
    case W_line_join:
    case W_line_cap:
    case W_anti_alias: return c.take(is_plain_word) != nullptr;
    case W_line_pattern:
        while (c.take_optional(is_integer)) {}
        return true;
    case W_triangle:
        for (Point& q : p)
            if (!c.take_point(&q)) return false;
        view::draw_triangle(r, {p[0].x, p[1].x, p[2].x}, {p[0].y, p[1].y, p[2].y});
        return true;
    case W_polygon: return skip_points(c, 3);
    case W_circle: {
        if (!c.take_point(&p[0])) return false;
        const Cell* radius = c.take(is_number);
        if (!radius) return false;
        c.take_optional(is_number);  // a second radius: the circle is drawn from the first
        int64_t ry = truncated(number_of(radius));
        // Cells are twice as high as they are wide: a circle is twice as wide
        // in cells as it is high; pixels are square.
        if (ry > 0) view::draw_ellipse(r, p[0].x, p[0].y, run.on_cells ? 2 * ry : ry, ry);
        return true;
    }
    case W_ellipse: {
        if (!c.take_point(&p[0]) || !c.take_point(&p[1])) return false;
        if (p[1].x < 1 || p[1].y < 1) return true;
        int64_t rx = (2 * p[1].x + 1) / 4, ry = (2 * p[1].y + 1) / 4;  // trunc((size + 0.5) / 2)
        view::draw_ellipse(r, p[0].x + rx, p[0].y + ry, rx, ry);
        return true;
    }
    case W_font: return font(c);
    case W_text: {
        if (!c.take_point(&p[0])) return false;
        const Cell* value = c.take(is_text);
        if (!value) return false;
        text(run, p[0], value);
        return true;
    }
    case W_arc:
        if (!skip_exact(c, 2) || !c.take(is_number) || !c.take(is_number)) return false;
        c.take_word(W_closed);
        return true;
    case W_curve:
        if (!skip_exact(c, 3)) return false;
        c.take_optional(is_point);
        return true;
    case W_spline:
        if (!skip_points(c, 2)) return false;
        c.take_word(W_closed);
        return true;
    case W_image: return image_command(c);
    case W_shadow: return shadow(c);
    case W_clip: return clip(c);
    case W_shape: {
        const Cell* b = c.take(is_block);
        return b && run_nested(c, b, true);
    }
    case W_rotate:
        pen_name(c);
        if (!c.take(is_number)) return false;
        c.take_optional(is_point);
        return optional_block(c);
    case W_scale:
        pen_name(c);
        if (!c.take(is_scale) || !c.take(is_scale)) return false;
        c.take_optional(is_point);
        return optional_block(c);
    case W_translate:
        pen_name(c);
        return c.take(is_point) && optional_block(c);
    case W_skew:
        pen_name(c);
        if (!c.take(is_number)) return false;
        c.take_optional(is_number);
        c.take_optional(is_point);
        return optional_block(c);
    case W_transform:
        pen_name(c);
        c.take_optional(is_point);
        if (!c.take(is_number) || !c.take(is_scale) || !c.take(is_scale) || !c.take(is_point)) return false;
        return optional_block(c);
    case W_push: {
        const Cell* b = c.take(is_block);
        return b && run_saved(c, b);
    }
    case W_matrix: return pen_name(c), matrix(c);
    case W_reset_matrix:
    case W_invert_matrix: return pen_name(c), true;
    }
    return c.fail();
}

// ---- blocks ------------------------------------------------------------------------------

// What a block holds besides commands: set-words, nested blocks.
template <class Command>
bool run_values(Run& run, const Cell* block, bool shape, Command command) {
    guard.push(cell::series_node(block));
    Cursor c = cursor_of(run, block);
    bool ok = true;
    while (ok && c.at < c.count) {
        const Cell* v = c.cells + c.at;
        switch (cell::type(v)) {
        case T_SET_WORD: ok = set_position(c); break;
        case T_BLOCK:
            c.at++;
            ok = run_nested(c, v, shape);
            break;
        default: ok = command(c, v);
        }
    }
    guard.pop();
    return ok;
}

bool run_block(Run& run, const Cell* block) {
    return run_values(run, block, false, [](Cursor& c, const Cell* v) {
        uint32_t w = cell::type(v) == T_WORD ? word_of(v, 0, COMMAND_COUNT) : NO_WORD;
        if (w == NO_WORD) return c.fail();
        c.at++;
        return command(c, w);
    });
}

// The shape sub-dialect: a command written as a lit-word takes relative
// coordinates, which changes nothing that is checked.
bool run_shape(Run& run, const Cell* block) {
    return run_values(run, block, true, [](Cursor& c, const Cell* v) {
        uint32_t t = cell::type(v);
        uint32_t w = t == T_WORD || t == T_LIT_WORD ? word_of(v, W_line, W_line + 1) : NO_WORD;
        if (w == NO_WORD) w = t == T_WORD || t == T_LIT_WORD ? word_of(v, W_arc, W_curve + 1) : NO_WORD;
        if (w == NO_WORD) w = t == T_WORD || t == T_LIT_WORD ? word_of(v, W_move, W_close + 1) : NO_WORD;
        if (w == NO_WORD) return c.fail();
        c.at++;
        switch (w) {
        case W_move: return c.take(is_point) != nullptr;
        case W_hline:
        case W_vline: return c.take(is_number) != nullptr;
        case W_arc:
            if (!c.take(is_point) || !c.take(is_number) || !c.take(is_number) || !c.take(is_number)) return false;
            c.take_word(W_sweep);
            c.take_word(W_large);
            return true;
        case W_close: return true;
        default: return skip_points(c, 1);  // line, curve, curv, qcurve, qcurv
        }
    });
}

// A run from the top: the guard starts empty, whatever a run before left.
Failure run_top(Run& run, const Cell* block) {
    guard.reset();
    run.failure = Failure{};
    run_block(run, block);
    return run.failure;
}

bool is_silent() {
    const Cell* silent = view::view_member("silent?");
    return silent && logic::is_truthy(silent);
}

// The faces whose draw block failed: they draw nothing more. A freed
// widget's id comes back only once its slot's generation count has wrapped,
// and entries of freed widgets are dropped at each new failure.
std::vector<view::WidgetId> switched_off;

}  // namespace

Failure run_on_cells(view::Widget* w, const Cell* block, int32_t x, int32_t y, const view::Rect& clip, uint32_t flags) {
    Run run{};
    run.raster.cells = view::buffer.cells.data();
    run.raster.width = view::buffer.width;
    run.raster.height = view::buffer.height;
    run.raster.clip = clip;
    run.raster.origin_x = x;
    run.raster.origin_y = y;
    run.raster.pen_on = true;
    run.on_cells = true;
    run.widget = w;
    run.render_flags = flags;
    return run_top(run, block);
}

void run_on_image(const Cell* img, const Cell* block) {
    if (!cell::series_node(img) || image::count(img) == 0) return;
    bool owned = image::tell_owner(img, words::W_change, nullptr, 0, image::count(img));
    Run run{};
    run.raster.pixels = image::pixels(img);  // found after the owner's handler ran
    run.raster.width = int32_t(image::width(img));
    run.raster.height = int32_t(image::height(img));
    run.raster.clip = view::Rect{0, 0, run.raster.width, run.raster.height};
    run.raster.pen_on = true;
    run.raster.pen = 0xFF000000;  // opaque black
    Failure f = run_top(run, block);
    temp_roots::Hold hold(&f.at);  // across the owner's handler
    if (owned) image::tell_owner(img, words::W_changed, nullptr, 0, image::count(img));
    if (f.failed && !is_silent()) error::raise(f.infinite ? Err::script_draw_infinite : Err::script_draw_invalid, &f.at);
}

void draw_face_block(view::Widget* w, const Cell* block, int32_t x, int32_t y, const view::Rect& clip, uint32_t flags) {
    if (std::find(switched_off.begin(), switched_off.end(), w->id) != switched_off.end()) return;
    Failure f = run_on_cells(w, block, x, y, clip, flags);
    if (!f.failed || is_silent()) return;
    switched_off.erase(std::remove_if(switched_off.begin(), switched_off.end(),
                                      [](view::WidgetId id) { return view::widget_at(id) == nullptr; }),
                       switched_off.end());
    switched_off.push_back(w->id);
    // The report is made and printed as print would; nothing in it runs
    // the script's code.
    Cell* top = stack::reg.top;
    const Cell* error = error::build(f.infinite ? Err::script_draw_infinite : Err::script_draw_invalid, &f.at);
    // Where: the face's draw facet; near: its block.
    Cell facet = word::intern("draw");
    error::fill_where(error, &facet);
    *error::field(error, error::FIELD_NEAR) = *block;
    Cell* text = stack::push_slot();
    string::write_cell(text, 64);
    actions::form_dispatch(const_cast<Cell*>(error), text, nullptr, INT32_MAX);
    hooks::call(text, true);
    stack::reg.top = top;
}

}  // namespace view
}  // namespace zel
