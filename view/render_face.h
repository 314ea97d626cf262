// Face rendering: one face, through its widget, into the cell buffer. The
// face's box is clipped to its parent and to the buffer, filled with its
// background, and its image, rendered text and text (plain, with embedded
// SGR sequences, or as a styled cell run) are written aligned by its para.
// Also the readers that take a face's font, para and colour apart.
//
// Nothing here allocates or evaluates: facets are read in place, and every
// cell written lies inside the buffer.
#pragma once
#include <cstdint>

#include "kernel/cell.h"
#include "view/cells.h"
#include "view/text_layout.h"
#include "view/widget_tree.h"

namespace zel {
namespace view {

// Render flags: what to do with the text. They share the argument of
// render_face with cell attributes, but never the attribute word of a cell,
// so no SGR inside a text can turn them off.
constexpr uint32_t RENDER_ESCAPES = 0x1000;  // interpret escape sequences inside the text
constexpr uint32_t RENDER_NO_TEXT = 0x2000;  // do not write the face's text

// Para flags: the alignment of a text in its box, and wrapping.
constexpr uint32_t PARA_RIGHT = 0x1;
constexpr uint32_t PARA_CENTER = 0x2;
constexpr uint32_t PARA_MIDDLE = 0x4;
constexpr uint32_t PARA_BOTTOM = 0x8;
constexpr uint32_t PARA_WRAP = 0x20;

// Left, top, right, bottom in buffer cells; right and bottom exclusive.
struct Rect {
    int32_t left, top, right, bottom;
};

struct TextStyle {
    uint32_t attrs;       // cell attributes ORed into every written cell
    uint32_t render;      // RenderFlag bits
    uint32_t para;        // ParaFlag bits
    uint32_t foreground;  // colour words
    uint32_t background;
    int32_t wrap_right;   // column where wrapped lines break: the box's right edge
};

// A styled cell run: cells with their own colours and attributes.
struct CellRun {
    const CharCell* cells;
    uint32_t count;
};

void render_face(int32_t x, int32_t y, Widget* w, uint32_t flags);
// The part of the widget's box at (x, y) that may be written: cut to its
// direct parent (unless that is a window) and to the buffer.
Rect clip_rect(int32_t x, int32_t y, const Widget* w);
// Blanks the rectangle (cut to the buffer) with the background colour:
// space, default foreground, no attributes.
void fill_rect(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour);
// The text's place inside a box of w x h cells: (dx, dy, dx + width, dy + lines).
Rect align_text(const Text& text, int32_t w, int32_t h, uint32_t para_flags);
// Writes a text (or a cell run) with its first character at (x, y), within clip.
void draw_text(const Text& text, int32_t x, int32_t y, const Rect& clip, const TextStyle& style);
void draw_run(const CellRun& run, int32_t x, int32_t y, const Rect& clip, const TextStyle& style);
// Writes one character of width w (1 or 2) at a cell; a character that
// would leave the buffer is not written. Overwriting either half of a wide
// character blanks the other half.
void put_char(int32_t col, int32_t row, uint32_t codepoint, int32_t w, uint32_t foreground, uint32_t background,
              uint32_t attrs);

// Reads one escape sequence starting at the ESC at pos and answers the
// characters it takes (at least the ESC itself, which is never drawn). An SGR
// sequence updates the scratch cell's colours and attributes; every other
// sequence, string sequences (OSC, DCS, ...) included, is consumed without
// effect.
uint32_t parse_escape(const Text& text, uint32_t pos, CharCell& scratch);
// Applies one SGR code to the scratch cell.
void apply_sgr(CharCell& scratch, uint32_t code);

// Facet readers.
uint32_t para_flags(const Cell* para);
// The font's colour in tuple byte order; false when the colour is no tuple.
bool font_color(const Cell* font, uint32_t* rgb);
uint32_t font_handle(const Cell* font);
void free_font(const Cell* font);
inline const Cell* request_font(const Cell* font) { return font; }

// The backend's reaction to a para change: bit 0x40000 of the integer that
// is the second value of the face's state block.
void update_para(const Cell* face);
}  // namespace view
}  // namespace zel
