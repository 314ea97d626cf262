// Rich text in cells: the style list onto the run, and the text-box queries.
#include "view/rich_text.h"

#include <algorithm>
#include <cmath>

#include "core/block.h"
#include "core/context.h"
#include "core/symbol.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "kernel/raise.h"
#include "view/render_face.h"
#include "view/text_layout.h"

namespace zel {
namespace view {

namespace {

enum StyleWord { W_BOLD, W_ITALIC, W_UNDERLINE, W_STRIKE, W_BACKDROP, W_BORDER, W_COUNT };
const char* const STYLE_WORDS[W_COUNT] = {"bold", "italic", "underline", "strike", "backdrop", "border"};
constexpr uint32_t STYLE_ATTRS[W_COUNT] = {ATTR_BOLD, ATTR_ITALIC, ATTR_UNDERLINE, ATTR_STRIKE, 0, 0};

// The style word a value is, W_COUNT for any other value.
int style_word(const Cell* v) {
    static uint32_t ids[W_COUNT];
    if (!ids[0])
        for (int k = 0; k < W_COUNT; k++) ids[k] = symbol::resolve(symbol::intern(STYLE_WORDS[k]));
    if (cell::type(v) != T_WORD) return W_COUNT;
    uint32_t id = symbol::resolve(cell::word_symbol(v));
    for (int k = 0; k < W_COUNT; k++)
        if (ids[k] == id) return k;
    return W_COUNT;
}

// A tuple, or a word whose value is one; null otherwise. Reading the word
// evaluates nothing and raises nothing.
const Cell* colour_value(const Cell* v) {
    if (cell::type(v) == T_TUPLE) return v;
    if (cell::type(v) != T_WORD) return nullptr;
    const Cell* value = context::bound_slot(v);
    return value && cell::type(value) == T_TUPLE ? value : nullptr;
}

}  // namespace

void apply_rich_styles(std::vector<CharCell>& run, const Cell* styles) {
    uint32_t base = uint32_t(cell::series_index(styles));
    const Cell* head = block::cell_at(styles, base);
    const Cell* end = block::tail_cell(styles);
    const int64_t count = int64_t(run.size());
    CharCell* from = run.data();
    CharCell* to = from;  // the current range, empty until a pair
    for (const Cell* p = head; p < end; p++) {
        switch (cell::type(p)) {
        case T_PAIR: {
            int64_t start = int64_t(pair::x_of(p)) - 1;
            int64_t stop = start + pair::y_of(p);
            start = std::clamp<int64_t>(start, 0, count);
            stop = std::clamp<int64_t>(stop, start, count);
            from = run.data() + start;
            to = run.data() + stop;
            continue;
        }
        case T_TUPLE: {
            uint32_t colour = colour_of_value(p);
            for (CharCell* c = from; c < to; c++) c->foreground = colour;
            continue;
        }
        case T_STRING:
        case T_INTEGER:
        case T_FLOAT:
            continue;  // font names and sizes: the terminal has one font
        default:
            break;
        }
        int word = style_word(p);
        if (word == W_BACKDROP && p + 1 < end && colour_value(p + 1)) {
            uint32_t colour = colour_of_value(colour_value(++p));
            for (CharCell* c = from; c < to; c++) c->background = colour;
            continue;
        }
        if (word == W_COUNT || word == W_BACKDROP) {
            const Cell* bad = word == W_BACKDROP && p + 1 < end ? p + 1 : p;
            Cell at = *styles;
            cell::set_series_index(&at, int32_t(base + uint32_t(bad - head)));
            run.clear();
            error::raise(Err::script_draw_invalid, &at);
        }
        for (CharCell* c = from; c < to; c++) c->attrs |= STYLE_ATTRS[word];
        // A line's colour and kind may follow: the terminal draws one kind.
        if (word == W_UNDERLINE || word == W_STRIKE || word == W_BORDER) {
            if (p + 1 < end && cell::type(p + 1) == T_TUPLE) p++;
            if (p + 1 < end && cell::type(p + 1) == T_LIT_WORD) p++;
        }
    }
}


namespace {

// Lines wrap at the face's width; a face with no size has no limit.
int32_t box_width(const Cell* face) {
    const Cell* size = view::facet(face, symbol::intern("size"));
    if (cell::type(size) == T_PAIR) return pair::x_of(size);
    if (cell::type(size) == T_POINT2D) return int32_t(std::floor(point::get(size, 0)));
    return 0;
}

// A planar argument as whole cells.
bool read_point(const Cell* v, int32_t* x, int32_t* y) {
    if (cell::type(v) == T_PAIR) {
        *x = pair::x_of(v);
        *y = pair::y_of(v);
        return true;
    }
    if (cell::type(v) != T_POINT2D) return false;
    *x = int32_t(std::floor(point::get(v, 0)));
    *y = int32_t(std::floor(point::get(v, 1)));
    return true;
}

// Where character k (1-based) starts, or with lower the cell after it on
// the line below: its box's far corner. Before the first character is the
// text's origin; past the last, the place the next one would take.
void caret_to_offset(const view::Text& text, int32_t limit, const Cell* argument, bool lower, Cell* out) {
    if (cell::type(argument) != T_INTEGER) error::raise(Err::script_invalid_arg, argument);
    int32_t k = cell::get_int(argument);
    view::WrapCursor cursor{limit};
    view::WrapCursor::Placed at{0, 0, 0};
    bool placed = false;
    uint32_t n = uint32_t(std::clamp<int64_t>(k, 0, int64_t(text.length)));
    for (uint32_t i = 0; i < n; i++) {
        placed = cursor.place(text.at(i), &at);
        if (!placed) break;
    }
    if (!placed || k > int32_t(text.length)) at = view::WrapCursor::Placed{cursor.col, cursor.line, 0};
    if (lower) point2D::init_cell(out, float(at.col + at.width), float(at.line + 1));
    else point2D::init_cell(out, float(at.col), float(at.line));
}

// The 1-based index of the first character at or past column x of line y (a
// line feed ends its line); past the text, its length + 1, or its length
// for a character (the last one).
void offset_to_caret(const view::Text& text, int32_t limit, const Cell* argument, bool character, Cell* out) {
    int32_t x, y;
    if (!read_point(argument, &x, &y)) error::raise(Err::script_invalid_arg, argument);
    view::WrapCursor cursor{limit};
    for (uint32_t i = 0; i < text.length; i++) {
        view::WrapCursor::Placed at;
        uint32_t c = text.at(i);
        if (!cursor.place(c, &at)) break;
        if (at.line > y || (at.line == y && (at.col >= x || c == '\n'))) {
            cell::make_integer(out, int32_t(i + 1));
            return;
        }
    }
    cell::make_integer(out, int32_t(text.length) + (character ? 0 : 1));
}

// The text's colour where no style gives one: the font's colour; else, on
// a background colour, black or white, whichever stands out from it (the
// terminal's own foreground may be as light or as dark as any background);
// else the terminal's own.
uint32_t text_colour(const Cell* face, const Cell* background) {
    const Cell* font = view::facet(face, view::syms().font);
    if (cell::type(font) == T_OBJECT) {
        uint32_t rgb;
        if (view::font_color(font, &rgb)) return view::rgb_to_palette(rgb);
    }
    if (!background) return view::COLOUR_DEFAULT;
    uint32_t rgb = view::tuple_to_rgb(background);
    uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    bool light = 299 * r + 587 * g + 114 * b >= 128 * 1000;
    return view::rgb_to_palette(light ? 0x000000 : 0xFFFFFF);
}

}  // namespace

int32_t update_rich_text(view::Widget* w) {
    static const uint32_t data_symbol = symbol::intern("data");
    const Cell* face = &w->face;
    const Cell* text = view::facet(face, view::syms().text);
    const Cell* styles = view::facet(face, data_symbol);
    view::Text t = view::text_of(text);
    if (cell::type(text) != T_STRING || t.length == 0 || cell::type(styles) != T_BLOCK) {
        w->run.clear();
        return 0;
    }
    const Cell* color = view::facet(face, view::syms().color);
    uint32_t background = view::colour_of_value(color);
    uint32_t foreground = text_colour(face, background == view::COLOUR_DEFAULT ? nullptr : color);
    w->run.resize(t.length);  // the storage is kept: an update of the same text allocates nothing
    for (uint32_t i = 0; i < t.length; i++) w->run[i] = view::CharCell{t.at(i), background, foreground, 0};
    view::apply_rich_styles(w->run, styles);
    return 0;
}

void OS_text_box_metrics(const Cell* face, const Cell* argument, int32_t query, Cell* out) {
    view::Text text = view::text_of(view::facet(face, view::syms().text));
    int32_t limit = box_width(face);
    switch (query) {
    case 0: return caret_to_offset(text, limit, argument, false, out);
    case 6: return caret_to_offset(text, limit, argument, true, out);
    case 1: return offset_to_caret(text, limit, argument, false, out);
    case 5: return offset_to_caret(text, limit, argument, true, out);
    case 2: return cell::make_float(out, 1.0);
    case 3: {
        view::Extent e = view::wrapped_extent(text, limit);
        return point2D::init_cell(out, float(e.width), float(e.lines));
    }
    case 4: return cell::make_integer(out, view::wrapped_extent(text, limit).lines);
    default: cell::make_none(out);
    }
}

}  // namespace view
}  // namespace zel
