// How text takes cells: the display width of a character, the substitute
// shown for characters a terminal must never receive, and the extents of a
// text measured whole or wrapped at a width. Texts are read in place from a
// string's buffer, whatever its unit size.
#pragma once
#include <cstdint>

#include "kernel/cell.h"
#include "kernel/unicode.h"

namespace zel {
namespace view {

constexpr uint32_t SUBSTITUTE = 0xFFFD;

// The characters of a string from its index to its tail, read in place: good
// until the string changes or a collection runs.
struct Text {
    const uint8_t* units;
    uint32_t unit;  // 1, 2 or 4 bytes
    uint32_t length;
    uint32_t at(uint32_t i) const { return string::get_char(units + size_t(i) * unit, unit); }
};
// The text of a string! (or any string type) value; empty for other values.
Text text_of(const Cell* string_value);
// The text of a string series node from its head.
Text text_of_node(Node series);

// True for what a terminal takes as a control: C0 (below 32), DEL, C1
// (128-159), and values that are no character (surrogates, above 0x10FFFF).
constexpr bool is_control(uint32_t cp) {
    return cp < 32 || (cp >= 127 && cp < 160) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF;
}
// What a cell shows for a character: a control becomes the one-cell
// substitute, so nothing written into a cell can reach the terminal as one.
constexpr uint32_t visible(uint32_t cp) { return is_control(cp) ? SUBSTITUTE : cp; }
// Cells a character takes: 1 for a control (its substitute), 0 for a
// zero-width character, 2 for a wide one.
int char_width(uint32_t cp);
// A tab is shown as spaces to the next multiple of eight columns of its line.
constexpr uint32_t TAB = 9;
constexpr int32_t TAB_STOP = 8;
constexpr int32_t tab_width(int32_t col) { return TAB_STOP - col % TAB_STOP; }
// Cells a character takes at column col of its line.
inline int32_t width_at(uint32_t cp, int32_t col) { return cp == TAB ? tab_width(col) : char_width(cp); }
// The column after the first count characters of a text read as one line
// (a line feed takes the one cell of its substitute).
int32_t line_columns(const Text& text, uint32_t count);

struct Extent {
    int32_t width;  // the widest line, in cells
    int32_t chars;  // characters taken
    int32_t lines;  // at least 1
};
// The text's extent while its lines stay narrower than the limit: a line
// that passes it gives its last character back.
Extent text_extent(const Text& text, int32_t limit);
// Lays characters out one by one in lines wrapped at a width (0: no
// limit): a character that would pass the width starts the next line, a
// line feed ends its line where it stands.
struct WrapCursor {
    int32_t limit;
    int32_t col = 0, line = 0;
    struct Placed {
        int32_t col, line, width;
    };
    // Where the character starts; false when it fits on no line at all (a
    // wide character in a narrower box), which ends the walk.
    bool place(uint32_t c, Placed* at) {
        if (c == '\n') {
            *at = Placed{col, line, 0};
            col = 0;
            line++;
            return true;
        }
        int32_t w = width_at(c, col);
        if (limit > 0 && col + w > limit) {
            // A tab stops at the line's end; a character starts the next line.
            if (c == TAB && col < limit) {
                w = limit - col;
            } else {
                if (col == 0) return false;
                col = 0;
                line++;
                w = width_at(c, 0);
                if (c == TAB && w > limit) w = limit;
            }
        }
        *at = Placed{col, line, w};
        col += w;
        return true;
    }
};
// The widest line and the line count when the text is wrapped at width (0:
// no limit), as a WrapCursor lays it out; the walk stops at a character that
// fits on no line.
Extent wrapped_extent(const Text& text, int32_t width);

// The size of a text in cells as a point2D!: its widest line and its lines.
void get_text_size(const Cell* text, Cell* out);
}  // namespace view
}  // namespace zel
