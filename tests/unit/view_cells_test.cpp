// The backend's cells and colours: the palette and its sixteen-colour
// fallback, the nearest palette colour of a tuple, the SGR parameter of each
// kind of colour word, and the cell buffer's sizing.
#include <gtest/gtest.h>

#include <string>

#include "natives_cases.h"
#include "view/cells.h"

namespace zel {
namespace {

using natives_cases::run;
using namespace view;

TEST(ViewCells, PaletteHoldsTheXtermColoursAndTheirFallbacks) {
    struct Case {
        uint32_t index;
        uint8_t fallback, r, g, b;
    } cases[] = {
        {0, 0, 0, 0, 0},          {1, 1, 128, 0, 0},        {7, 7, 192, 192, 192},   {8, 8, 128, 128, 128},
        {15, 15, 255, 255, 255},  {16, 0, 0, 0, 0},         {17, 4, 0, 0, 95},       {21, 12, 0, 0, 255},
        {196, 9, 255, 0, 0},      {231, 15, 255, 255, 255}, {232, 0, 8, 8, 8},       {244, 8, 128, 128, 128},
        {250, 7, 188, 188, 188},  {255, 15, 238, 238, 238},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const PaletteEntry& e = palette_entry(c.index);
        EXPECT_EQ(e.fallback, c.fallback);
        EXPECT_EQ(e.r, c.r);
        EXPECT_EQ(e.g, c.g);
        EXPECT_EQ(e.b, c.b);
    }
}

TEST(ViewCells, NearestPaletteColour) {
    struct Case {
        uint32_t colour;  // tuple byte order: R lowest
        uint32_t answer;
    } cases[] = {
        {0xFFFFFF, palette_colour(231)},    // cube beats grey 255
        {0x808080, palette_colour(244)},    // grey 244 is exact, cube 102 is not
        {0x0000FF, palette_colour(196)},    // pure red
        {0xFF0000, palette_colour(21)},     // pure blue
        {0x000000, palette_colour(16)},
        {0x767676, palette_colour(243)},    // 118: cube level 2 is 135, grey 118 exact
        {0xFF000000, COLOUR_DEFAULT},       // fully transparent
        {0xFEFFFFFF, palette_colour(231)},  // top byte below 0xFF still a colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(rgb_to_palette(c.colour), c.answer);
    }
}

TEST(ViewCells, TuplesBecomeColours) {
    Cell three = run("1.2.3"), four = run("1.2.3.4"), five = run("1.2.3.4.5");
    EXPECT_EQ(tuple_to_rgb(&three), 0x030201u);
    EXPECT_EQ(tuple_to_rgb(&four), 0x04030201u);
    EXPECT_EQ(tuple_to_rgb(&five), 0u);
    Cell white = run("255.255.255"), clear = run("0.0.0.255"), none = run("none");
    EXPECT_EQ(colour_of_value(&white), palette_colour(231));
    EXPECT_EQ(colour_of_value(&clear), COLOUR_DEFAULT);
    EXPECT_EQ(colour_of_value(&none), COLOUR_DEFAULT);
}

TEST(ViewCells, SgrParameterOfEachColourKind) {
    struct Case {
        uint32_t colour;
        const char *foreground, *background;
    } cases[] = {
        {COLOUR_DEFAULT, "39", "49"},
        {basic_colour(1), "31", "41"},
        {basic_colour(7), "37", "47"},
        {basic_colour(8), "0", "0"},  // a full reset
        {basic_colour(9), "39", "49"},
        {basic_colour(10), "90", "100"},
        {basic_colour(15), "95", "105"},
        {palette_colour(0), "38;5;0", "48;5;0"},
        {palette_colour(200), "38;5;200", "48;5;200"},
        {rgb_colour(1, 20, 255), "38;2;1;20;255", "48;2;1;20;255"},
        {0x3000000, "0", "0"},  // no such kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        std::string fg, bg;
        append_sgr_parameter(fg, c.colour, true);
        append_sgr_parameter(bg, c.colour, false);
        EXPECT_EQ(fg, c.foreground);
        EXPECT_EQ(bg, c.background);
        EXPECT_EQ(is_reset_colour(c.colour), std::string(c.foreground) == "0");
    }
}

TEST(ViewCells, BufferIsResizedBlank) {
    resize_buffer(4, 2);
    buffer.row(1)[3] = CharCell{'x', 1, 2, ATTR_BOLD};
    resize_buffer(3, 3);
    EXPECT_EQ(buffer.width, 3);
    EXPECT_EQ(buffer.cells.size(), 9u);
    for (const CharCell& c : buffer.cells) EXPECT_EQ(c, (CharCell{0, 0, 0, 0}));
    resize_buffer(-1, 5);
    EXPECT_EQ(buffer.cells.size(), 0u);
    buffer = CellBuffer{};
}

}  // namespace
}  // namespace zel
