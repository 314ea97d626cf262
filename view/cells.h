// The text-terminal backend's picture of the screen: the character cell with
// its attribute bits, the colour words of the four kinds with the SGR
// parameters that select them, the 256-entry palette with its fallback to the
// sixteen basic colours, and the mapping of language colour tuples onto it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/cell.h"

namespace zel {
namespace view {

// Attribute bits of a cell. Only these reach the terminal; what a renderer
// does with a text (interpret escapes, skip it) travels apart, in its style.
constexpr uint32_t ATTR_BLINK = 0x1;
constexpr uint32_t ATTR_BOLD = 0x2;
constexpr uint32_t ATTR_DIM = 0x4;
constexpr uint32_t ATTR_REVERSE = 0x8;
constexpr uint32_t ATTR_UNDERLINE = 0x10;
constexpr uint32_t ATTR_STRIKE = 0x40;
constexpr uint32_t ATTR_ITALIC = 0x100;
constexpr uint32_t ATTR_HIDDEN = 0x200;
constexpr uint32_t ATTR_CONTINUATION = 0x400;  // right half of a wide character: nothing is written for it
constexpr uint32_t ATTR_MASKED = 0x800;        // written as "*" (password fields)
constexpr uint32_t ATTR_CELL_MASK = 0xFFF;

struct CharCell {
    uint32_t codepoint;  // 0 paints as a space
    uint32_t background;
    uint32_t foreground;
    uint32_t attrs;
};
static_assert(sizeof(CharCell) == 16, "a char-cell is four 32-bit words");

inline bool operator==(const CharCell& a, const CharCell& b) {
    return a.codepoint == b.codepoint && a.background == b.background && a.foreground == b.foreground &&
           a.attrs == b.attrs;
}

// The one buffer of cells that covers the window being shown, row-major.
// Every write is bounded by it: it can be smaller than the screen (an inline
// window) or empty.
struct CellBuffer {
    std::vector<CharCell> cells;  // width x height
    int32_t width = 0, height = 0;
    CharCell* row(int32_t y) { return cells.data() + size_t(y) * size_t(width); }
};
extern CellBuffer buffer;
// Makes the buffer width x height cells, all blank; the storage grows when
// needed and is kept otherwise, so a frame of the same size allocates nothing.
void resize_buffer(int32_t width, int32_t height);
// All cells blank: space, default colours, no attributes.
void clear_buffer();

// Colour words: the top byte is the kind, the rest the value.
constexpr uint32_t COLOUR_DEFAULT = 0;  // the terminal's own colour
constexpr uint32_t COLOUR_BASIC = 0x1000000;    // low 4 bits: row of the basic table
constexpr uint32_t COLOUR_PALETTE = 0x2000000;  // low byte: palette index
constexpr uint32_t COLOUR_RGB = 0x4000000;      // R bits 16-23, G 8-15, B 0-7
constexpr uint32_t COLOUR_KIND_MASK = 0xFF000000;
constexpr uint32_t basic_colour(uint32_t row) { return COLOUR_BASIC | (row & 0xF); }
constexpr uint32_t palette_colour(uint32_t index) { return COLOUR_PALETTE | (index & 0xFF); }
constexpr uint32_t rgb_colour(uint32_t r, uint32_t g, uint32_t b) {
    return COLOUR_RGB | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
// A colour whose SGR parameter is "0", a reset of every attribute: basic row
// 8 and any word of an unknown kind.
bool is_reset_colour(uint32_t colour);

// Appends the decimal digits of n: the numbers of escape sequences.
void append_decimal(std::string& out, uint32_t n);

// Appends the SGR parameter that selects the colour ("39", "38;5;200", ...)
// as foreground or background, without the ESC [ and the final m.
void append_sgr_parameter(std::string& out, uint32_t colour, bool foreground);

// A palette entry: the basic colour (0-15, in palette order) a terminal of
// sixteen colours shows instead, then R, G, B of the xterm palette.
struct PaletteEntry {
    uint8_t fallback, r, g, b;
};
const PaletteEntry& palette_entry(uint32_t index);

// The palette colour word nearest to a colour in tuple byte order (R in bits
// 0-7, G 8-15, B 16-23); a top byte of 0xFF (fully transparent) answers the
// terminal default.
uint32_t rgb_to_palette(uint32_t colour);
// A colour tuple in tuple byte order: three components in the low 24 bits,
// a fourth in the top byte; 0 for a tuple of another length.
uint32_t tuple_to_rgb(const Cell* tuple);
// The colour word a cell takes for a language colour value: a tuple's nearest
// palette colour, else the terminal default.
uint32_t colour_of_value(const Cell* value);

}  // namespace view
}  // namespace zel
