// Face rendering into cells, the SGR reader of styled texts and the facet
// readers of fonts and paras.
#include "view/render_face.h"

#include <algorithm>

#include "core/block.h"
#include "core/handle.h"
#include "core/symbol.h"
#include "kernel/memory.h"
#include "view/draw.h"

namespace zel {
namespace view {

namespace {

constexpr uint32_t ESC = 27;
constexpr uint32_t SGR_MAX_PARAMS = 16;

// The attribute each SGR code from 1 to 9 sets (21 to 29 clear it).
constexpr uint32_t SGR_ATTRS[10] = {0,         ATTR_BOLD,  ATTR_DIM,    ATTR_ITALIC, ATTR_UNDERLINE,
                                    ATTR_BLINK, 0,         ATTR_REVERSE, ATTR_HIDDEN, ATTR_STRIKE};

void blank(CharCell& c) {
    c.codepoint = ' ';
    c.attrs &= ~ATTR_CONTINUATION;
}

bool same_symbol(uint32_t a, uint32_t b) { return a && b && symbol::resolve(a) == symbol::resolve(b); }

// The symbol of a word value, 0 for anything else.
uint32_t word_symbol_of(const Cell* v) {
    uint32_t t = cell::type(v);
    return t == T_WORD || t == T_LIT_WORD || t == T_GET_WORD || t == T_SET_WORD ? cell::word_symbol(v) : 0;
}

// The n-th value of a block value from its index, or null.
const Cell* block_item(const Cell* block, uint32_t n) {
    if (cell::type(block) != T_BLOCK) return nullptr;
    SeriesBuffer* b = node::buffer(cell::series_node(block));
    uint32_t count = (b->tail - b->head) / uint32_t(sizeof(Cell));
    uint32_t index = uint32_t(cell::series_index(block)) + n;
    return index < count ? series::cells(b) + index : nullptr;
}

void apply_sgr_list(CharCell& scratch, const uint32_t* params, uint32_t count) {
    for (uint32_t k = 0; k < count;) {
        uint32_t code = params[k];
        if ((code == 38 || code == 48) && k + 1 < count) {
            uint32_t* target = code == 38 ? &scratch.foreground : &scratch.background;
            if (params[k + 1] == 5 && k + 2 < count) {
                *target = palette_colour(params[k + 2]);
                k += 3;
                continue;
            }
            if (params[k + 1] == 2 && k + 4 < count) {
                *target = rgb_colour(params[k + 2], params[k + 3], params[k + 4]);
                k += 5;
                continue;
            }
        }
        apply_sgr(scratch, code);
        k++;
    }
}

// A control sequence: ESC [, parameter bytes, intermediate bytes, a final
// byte. Only SGR (final m, no private marker) has an effect. A byte that
// cannot belong to the sequence ends it, left for the text.
uint32_t parse_csi(const Text& text, uint32_t pos, CharCell& scratch) {
    uint32_t params[SGR_MAX_PARAMS];
    uint32_t count = 0, value = 0, i = pos + 2;
    bool plain = true;
    while (i < text.length) {
        uint32_t c = text.at(i++);
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value >= 65535) value %= 65535;
        } else if (c == ';' || c == ':') {
            if (count < SGR_MAX_PARAMS) params[count++] = value;
            value = 0;
        } else if (c >= 0x3C && c <= 0x3F) {
            plain = false;  // a private marker: ESC [ ? 25 l and the like
        } else if (c >= 0x20 && c <= 0x2F) {
            plain = false;  // an intermediate byte
        } else if (c >= 0x40 && c <= 0x7E) {
            if (c == 'm' && plain) {
                if (count < SGR_MAX_PARAMS) params[count++] = value;
                apply_sgr_list(scratch, params, count);
            }
            return i - pos;
        } else {
            return i - 1 - pos;
        }
    }
    return i - pos;
}

// A string sequence (OSC, DCS, SOS, PM, APC) runs to BEL, ST (ESC \ or
// 0x9C) or the end of the text; another ESC ends it before that ESC.
uint32_t parse_string_sequence(const Text& text, uint32_t pos) {
    uint32_t i = pos + 2;
    while (i < text.length) {
        uint32_t c = text.at(i);
        if (c == 7 || c == 0x9C) return i + 1 - pos;
        if (c == ESC) return (i + 1 < text.length && text.at(i + 1) == '\\' ? i + 2 : i) - pos;
        i++;
    }
    return i - pos;
}

// Where writing a wide or narrow character over cells leaves half of a
// wide character, that half is blanked so the row keeps its columns.
void heal_edges(CharCell* line, int32_t width, int32_t col, int32_t end) {
    if (col > 0 && col < width && (line[col].attrs & ATTR_CONTINUATION)) blank(line[col - 1]);
    if (end < width && (line[end].attrs & ATTR_CONTINUATION)) blank(line[end]);
}

// One walk over a text or a run. Both lay out characters the same way: a
// line feed starts a row at x; a tab takes spaces to the next multiple of
// eight columns from x (to the break column at most); a zero-width
// character takes no cell; a
// character that passes the break column starts the next row when wrapping
// (whole: a wide character never splits; one wider than a whole row ends
// the walk), else the rest of its line is skipped; only cells inside the
// clip are written.
template <class Source>
void lay_out(const Source& source, int32_t x, int32_t y, const Rect& clip, const TextStyle& style) {
    bool wrap = (style.para & PARA_WRAP) != 0;
    int32_t break_at = wrap && style.wrap_right > 0 ? style.wrap_right : clip.right;
    int32_t col = x, row = y;
    bool skipping = false;
    typename Source::State state = source.start(style);
    for (uint32_t i = 0; i < source.length() && row < clip.bottom;) {
        uint32_t used = source.escape(i, state);
        if (used) {
            i += used;
            continue;
        }
        uint32_t c = source.codepoint(i);
        if (c == '\n') {
            row++;
            col = x;
            skipping = false;
            i++;
            continue;
        }
        int32_t w = c == TAB ? tab_width(col - x) : source.width(i);
        if (skipping || w == 0) {
            i++;
            continue;
        }
        if (c == TAB && col + w > break_at && col < break_at) w = break_at - col;  // a tab stops at the edge
        if (col + w > break_at) {
            if (wrap && col > x) {
                row++;
                col = x;
                continue;  // the same character, on the next row
            }
            if (wrap) return;  // wider than a whole row: the text ends here, as its measure does
            skipping = true;
            continue;
        }
        if (row >= clip.top && col >= clip.left && col + w <= clip.right) source.write(i, col, row, w, state);
        col += w;
        i++;
    }
}

struct PlainSource {
    const Text& text;
    bool escapes;
    uint32_t sticky;  // masking survives any SGR in the text
    struct State {
        CharCell pen;  // current foreground and attributes
    };
    State start(const TextStyle& style) const { return State{CharCell{0, 0, style.foreground, style.attrs}}; }
    uint32_t length() const { return text.length; }
    uint32_t codepoint(uint32_t i) const { return text.at(i); }
    int32_t width(uint32_t i) const { return char_width(text.at(i)); }
    uint32_t escape(uint32_t i, State& state) const {
        if (!escapes || text.at(i) != ESC) return 0;
        uint32_t used = parse_escape(text, i, state.pen);
        state.pen.attrs |= sticky;
        return used;
    }
    void write(uint32_t i, int32_t col, int32_t row, int32_t w, const State& state) const {
        CharCell* line = buffer.row(row);
        if (text.at(i) == TAB) {
            for (int32_t k = 0; k < w; k++)
                put_char(col + k, row, ' ', 1, state.pen.foreground, line[col + k].background, state.pen.attrs);
            return;
        }
        put_char(col, row, visible(text.at(i)), w, state.pen.foreground, line[col].background, state.pen.attrs);
    }
};

struct RunSource {
    const CellRun& run;
    struct State {
        uint32_t attrs;
    };
    State start(const TextStyle& style) const { return State{style.attrs}; }
    uint32_t length() const { return run.count; }
    uint32_t codepoint(uint32_t i) const { return run.cells[i].codepoint; }
    int32_t width(uint32_t i) const {
        return run.cells[i].attrs & ATTR_CONTINUATION ? 0 : char_width(run.cells[i].codepoint);
    }
    uint32_t escape(uint32_t, State&) const { return 0; }
    void write(uint32_t i, int32_t col, int32_t row, int32_t w, const State& state) const {
        const CharCell& c = run.cells[i];
        uint32_t attrs = (c.attrs | state.attrs) & ~ATTR_CONTINUATION;
        if (c.codepoint == TAB) {
            for (int32_t k = 0; k < w; k++) put_char(col + k, row, ' ', 1, c.foreground, c.background, attrs);
            return;
        }
        put_char(col, row, visible(c.codepoint), w, c.foreground, c.background, attrs);
    }
};

// Image cells row by row at the widget's width: a clipped image is cut, not
// sheared, and nothing past the image's own cells is read.
void draw_image(const Widget* w, int32_t x, int32_t y, const Rect& clip) {
    int32_t width = w->image_width;
    if (width <= 0) return;
    int32_t rows = int32_t(w->image.size() / size_t(width));
    for (int32_t r = std::max(0, clip.top - y); r < rows && y + r < clip.bottom; r++) {
        const CharCell* line = w->image.data() + size_t(r) * size_t(width);
        for (int32_t c = std::max(0, clip.left - x); c < width; c++) {
            const CharCell& cell = line[c];
            int32_t cw = cell.attrs & ATTR_CONTINUATION ? 0 : char_width(cell.codepoint);
            if (cw == 0) continue;
            if (x + c + cw > clip.right) break;
            put_char(x + c, y + r, visible(cell.codepoint), cw, cell.foreground, cell.background,
                     cell.attrs & ~ATTR_CONTINUATION);
        }
    }
}

}  // namespace

void put_char(int32_t col, int32_t row, uint32_t codepoint, int32_t w, uint32_t foreground, uint32_t background,
              uint32_t attrs) {
    int32_t width = buffer.width;
    if (row < 0 || row >= buffer.height || col < 0 || w < 1 || col + w > width) return;
    CharCell* line = buffer.row(row);
    heal_edges(line, width, col, col + w);
    line[col] = CharCell{codepoint, background, foreground, attrs};
    for (int32_t k = 1; k < w; k++) line[col + k] = CharCell{0, background, foreground, ATTR_CONTINUATION};
}

void fill_rect(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour) {
    int32_t right = std::min(left + width, buffer.width), bottom = std::min(top + height, buffer.height);
    left = std::max(left, 0);
    top = std::max(top, 0);
    if (left >= right) return;
    for (int32_t row = top; row < bottom; row++) {
        CharCell* line = buffer.row(row);
        heal_edges(line, buffer.width, left, right);
        std::fill(line + left, line + right, CharCell{' ', colour, 0, 0});
    }
}

Rect clip_rect(int32_t x, int32_t y, const Widget* w) {
    IntPair size = widget_size(w);
    int32_t right = x + size.x, bottom = y + size.y;
    const Widget* parent = widget_at(w->parent);
    if (parent && !is_window(parent)) {
        IntPair own = widget_offset(w), parent_size = widget_size(parent);
        int32_t px = x - own.x, py = y - own.y;
        right = std::min(right, px + parent_size.x);
        bottom = std::min(bottom, py + parent_size.y);
        x = std::max(x, px);
        y = std::max(y, py);
    }
    return Rect{std::max(x, 0), std::max(y, 0), std::min(right, buffer.width), std::min(bottom, buffer.height)};
}

Rect align_text(const Text& text, int32_t w, int32_t h, uint32_t para) {
    if (para == 0) return Rect{0, 0, w, h};
    Extent e = wrapped_extent(text, (para & PARA_WRAP) ? w : 0);
    int32_t dx = 0, dy = 0;
    if (e.width < w) dx = para & PARA_CENTER ? (w - e.width) / 2 : para & PARA_RIGHT ? w - e.width : 0;
    if (e.lines < h) dy = para & PARA_MIDDLE ? (h - e.lines) / 2 : para & PARA_BOTTOM ? h - e.lines : 0;
    return Rect{dx, dy, dx + e.width, dy + e.lines};
}

void draw_text(const Text& text, int32_t x, int32_t y, const Rect& clip, const TextStyle& style) {
    lay_out(PlainSource{text, (style.render & RENDER_ESCAPES) != 0, style.attrs & ATTR_MASKED}, x, y, clip, style);
}

void draw_run(const CellRun& run, int32_t x, int32_t y, const Rect& clip, const TextStyle& style) {
    lay_out(RunSource{run}, x, y, clip, style);
}

uint32_t parse_escape(const Text& text, uint32_t pos, CharCell& scratch) {
    if (pos + 1 >= text.length) return 1;  // a lone ESC at the end is dropped
    uint32_t c = text.at(pos + 1);
    if (c == '[') return parse_csi(text, pos, scratch);
    if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') return parse_string_sequence(text, pos);
    if (c >= 0x20 && c <= 0x2F) {  // ESC, intermediates, a final byte
        uint32_t i = pos + 2;
        while (i < text.length && text.at(i) >= 0x20 && text.at(i) <= 0x2F) i++;
        if (i < text.length && text.at(i) >= 0x30 && text.at(i) <= 0x7E) i++;
        return i - pos;
    }
    if (c >= 0x30 && c <= 0x7E) return 2;  // a two-character sequence: ESC c, ESC 7, ...
    return 1;
}

void apply_sgr(CharCell& scratch, uint32_t code) {
    if (code == 0) {
        scratch.background = scratch.foreground = scratch.attrs = 0;
    } else if (code <= 9) {
        scratch.attrs |= SGR_ATTRS[code];
    } else if (code == 22) {
        scratch.attrs &= ~(ATTR_BOLD | ATTR_DIM);  // normal intensity ends both
    } else if (code >= 21 && code <= 29) {
        scratch.attrs &= ~SGR_ATTRS[code - 20];
    } else if ((code >= 30 && code <= 37) || code == 39) {
        scratch.foreground = basic_colour(code - 30);
    } else if ((code >= 40 && code <= 47) || code == 49) {
        scratch.background = basic_colour(code - 40);
    } else if (code >= 90 && code <= 97) {
        scratch.foreground = palette_colour(code - 90 + 8);
    } else if (code >= 100 && code <= 107) {
        scratch.background = palette_colour(code - 100 + 8);
    }
}

void render_face(int32_t x, int32_t y, Widget* w, uint32_t flags) {
    const FacetSymbols& s = syms();
    const Cell* face = &w->face;
    const Cell* text = facet(face, s.text);
    const Cell* font = facet(face, s.font);
    const Cell* para = facet(face, s.para);
    TextStyle style{};
    style.background = colour_of_value(facet(face, s.color));
    if (cell::type(font) == T_OBJECT) style.foreground = colour_of_value(facet(font, s.color));
    if (cell::type(para) == T_OBJECT) style.para = para_flags(para);

    Rect clip = clip_rect(x, y, w);
    if (clip.right - clip.left < 1 || clip.bottom - clip.top < 1) return;
    fill_rect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, style.background);

    IntPair size = widget_size(w);
    style.wrap_right = x + size.x;
    if (!w->image.empty()) draw_image(w, x, y, clip);

    style.attrs = flags & ATTR_CELL_MASK & ~ATTR_CONTINUATION;
    style.render = flags & (RENDER_ESCAPES | RENDER_NO_TEXT);
    if (w->ui) draw_text(text_of_node(w->ui), x, y, clip, style);

    if (!(flags & RENDER_NO_TEXT)) {
        const Cell* chosen = text;
        bool is_string = cell::type(text) == T_STRING;
        bool rich = is_string && same_symbol(w->type, s.rich_text) && !w->run.empty();
        if (!rich && (!is_string || text_of(text).length == 0)) {
            const Cell* options = facet(face, s.options);
            chosen = nullptr;
            if (cell::type(options) == T_BLOCK) {
                Cell hint_word{T_WORD, 0, s.hint, uint32_t(-1)};
                const Cell* hint = block::select_word(options, &hint_word, false);
                if (hint && cell::type(hint) == T_STRING) {
                    chosen = hint;
                    style.attrs |= ATTR_DIM;
                }
            }
        }
        if (chosen) {
            Text t = text_of(chosen);
            Rect at = align_text(t, size.x, size.y, style.para);
            if (rich) {
                draw_run(CellRun{w->run.data(), uint32_t(w->run.size())}, x + at.left, y + at.top, clip, style);
            } else {
                draw_text(t, x + at.left, y + at.top, clip, style);
            }
        }
    }

    const Cell* draw = facet(face, s.draw);
    if (cell::type(draw) == T_BLOCK && block_item(draw, 0)) view::draw_face_block(w, draw, x, y, clip, flags);
}

uint32_t para_flags(const Cell* para) {
    const FacetSymbols& s = syms();
    uint32_t flags = 0;
    uint32_t align = word_symbol_of(facet(para, s.align));
    if (same_symbol(align, s.center)) flags |= PARA_CENTER;
    else if (same_symbol(align, s.right)) flags |= PARA_RIGHT;
    uint32_t v_align = word_symbol_of(facet(para, s.v_align));
    if (same_symbol(v_align, s.middle)) flags |= PARA_MIDDLE;
    else if (same_symbol(v_align, s.bottom)) flags |= PARA_BOTTOM;
    const Cell* wrap = facet(para, s.wrap);
    if (cell::type(wrap) == T_LOGIC && cell::get_logic(wrap)) flags |= PARA_WRAP;
    return flags;
}

bool font_color(const Cell* font, uint32_t* rgb) {
    const Cell* colour = facet(font, syms().color);
    if (cell::type(colour) != T_TUPLE) return false;
    *rgb = tuple_to_rgb(colour);
    return true;
}

uint32_t font_handle(const Cell* font) {
    const Cell* state = facet(font, syms().state);
    return cell::type(state) == T_HANDLE ? handle::value_of(state) : 0;
}

void free_font(const Cell* font) {
    font_handle(font);  // the terminal has no font to release
    if (Cell* state = facet_slot(font, syms().state)) cell::make_none(state);
}


void update_para(const Cell* face) {
    const view::FacetSymbols& s = view::syms();
    uint32_t t = cell::type(view::facet(face, s.type));
    if (t != T_WORD && t != T_LIT_WORD) return;
    const Cell* state = view::facet(face, s.state);
    if (!view::block_item(state, 1) || cell::type(view::block_item(state, 1)) != T_INTEGER) return;
    SeriesBuffer* b = node::buffer(cell::series_node(state));
    Cell* flags = series::writable_cells(b) + cell::series_index(state) + 1;
    cell::set_int(flags, cell::get_int(flags) | 0x40000);
}

}  // namespace view
}  // namespace zel
