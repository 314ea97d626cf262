// Widths and extents of texts in cells.
#include "view/text_layout.h"

#include "core/string.h"
#include "datatypes/point.h"
#include "kernel/casefold.h"
#include "kernel/memory.h"
#include "kernel/unicode.h"

namespace zel {
namespace view {

// Turns string values into Text views read in place from their buffers and measures them in cells.
// text_of and text_of_node give the characters from the head plus the value's index, whatever the
// unit size. text_extent walks the characters with tab-aware widths and counts lines at line
// feeds. wrapped_extent leaves line breaking to a WrapCursor, and get_text_size reports the
// unlimited extent as a point.
Text text_of_node(Node series) {
    SeriesBuffer* b = node::buffer(series);
    return Text{series::data(b) + b->head, series::unit(b), series::length(b)};
}

Text text_of(const Cell* value) {
    uint32_t t = cell::type(value);
    bool stringish = t == T_STRING || t == T_FILE || t == T_URL || t == T_TAG || t == T_EMAIL;
    if (!stringish) return Text{nullptr, 1, 0};
    Text text = text_of_node(cell::series_node(value));
    uint32_t index = uint32_t(cell::series_index(value));
    // An index at or past the tail gives an empty text that still keeps the buffer pointer and
    // unit size.
    if (index >= text.length) return Text{text.units, text.unit, 0};
    text.units += size_t(index) * text.unit;
    text.length -= index;
    return text;
}

int char_width(uint32_t cp) { return is_control(cp) ? 1 : char_::display_width(cp); }

Extent text_extent(const Text& text, int32_t limit) {
    int32_t widest = 0, line = 0, lines = 1, last = 0;
    uint32_t i = 0;
    // The loop may take one character that pushes the line past the limit; the step after the loop
    // gives it back.
    while (i < text.length && line < limit) {
        uint32_t c = text.at(i++);
        if (c == '\n') {
            if (line > widest) widest = line;
            line = 0;
            lines++;
            last = 0;
        } else {
            last = width_at(c, line);
            line += last;
        }
    }
    // With a limit of 5 and a line at 4, a wide character makes it 6, so its 2 cells come off and
    // chars stops before it; a line reaching exactly 5 keeps its last character.
    if (line > limit) {
        line -= last;
        i--;
    }
    if (line > widest) widest = line;
    return Extent{widest, int32_t(i), lines};
}

int32_t line_columns(const Text& text, uint32_t count) {
    int32_t col = 0;
    for (uint32_t i = 0; i < count && i < text.length; i++) col += width_at(text.at(i), col);
    return col;
}

Extent wrapped_extent(const Text& text, int32_t width) {
    WrapCursor cursor{width};
    int32_t widest = 0;
    uint32_t i = 0;
    for (; i < text.length; i++) {
        WrapCursor::Placed at;
        if (!cursor.place(text.at(i), &at)) break;
        if (at.col + at.width > widest) widest = at.col + at.width;
    }
    // Lines are the cursor's line plus one, so a trailing line feed counts one more, empty line.
    return Extent{widest, int32_t(i), cursor.line + 1};
}


void get_text_size(const Cell* text, Cell* out) {
    // With INT32_MAX as the limit, the walk measures the whole text.
    view::Extent e = view::text_extent(view::text_of(text), INT32_MAX);
    point2D::init_cell(out, float(e.width), float(e.lines));
}

}  // namespace view
}  // namespace zel
