// Colour words, the basic SGR table and the 256-entry palette.
#include "view/cells.h"

#include <cstring>

#include "datatypes/tuple.h"

namespace zel {
namespace view {

namespace {

// Rows of the basic table: background then foreground parameter. Rows 16
// and 17 lie past the 4-bit index; the bright colours they would give are
// reached through the palette instead (SGR 96, 97, 106, 107).
constexpr const char* BASIC[16][2] = {
    {"40", "30"}, {"41", "31"}, {"42", "32"},   {"43", "33"},   {"44", "34"},   {"45", "35"},
    {"46", "36"}, {"47", "37"}, {"0", "0"},     {"49", "39"},   {"100", "90"},  {"101", "91"},
    {"102", "92"}, {"103", "93"}, {"104", "94"}, {"105", "95"},
};

// The sixteen-colour fallbacks of palette entries 16-255, row by row of
// sixteen; the last 24 belong to the greys.
constexpr uint8_t FALLBACK[240] = {
    0,  4,  4,  4,  12, 12, 2,  6,  6,  6,  12, 12, 2,  6,  6,  6,   //
    14, 14, 2,  6,  6,  6,  14, 14, 10, 10, 14, 14, 14, 14, 10, 10,  //
    14, 14, 14, 14, 1,  5,  5,  5,  12, 12, 3,  8,  4,  4,  12, 12,  //
    3,  8,  6,  4,  12, 12, 3,  2,  2,  6,  14, 12, 10, 10, 10, 14,  //
    14, 14, 10, 10, 10, 10, 14, 14, 1,  5,  5,  5,  13, 13, 3,  8,   //
    5,  4,  12, 12, 3,  8,  8,  4,  12, 12, 3,  7,  7,  7,  12, 12,  //
    11, 10, 7,  10, 14, 14, 11, 10, 10, 10, 14, 14, 1,  5,  5,  5,   //
    13, 13, 3,  7,  5,  5,  13, 12, 3,  7,  7,  5,  12, 12, 3,  7,   //
    7,  7,  12, 12, 11, 11, 7,  7,  7,  12, 11, 10, 10, 15, 15, 14,  //
    9,  13, 13, 13, 13, 13, 9,  9,  13, 13, 13, 13, 11, 9,  7,  13,  //
    13, 13, 11, 11, 7,  7,  13, 12, 11, 11, 7,  7,  7,  12, 11, 11,  //
    11, 15, 15, 15, 9,  13, 13, 13, 13, 13, 9,  9,  13, 13, 13, 13,  //
    11, 9,  15, 13, 13, 13, 11, 9,  15, 15, 13, 13, 11, 11, 15, 15,  //
    15, 13, 11, 11, 15, 15, 15, 15, 0,  0,  0,  0,  0,  0,  8,  8,   //
    8,  8,  8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  7,  7,  15, 15,
};

// Red, green and blue levels of palette entries 0 to 15, which the palette copies unchanged with
// each entry's own index as its fallback.
constexpr uint8_t SYSTEM_RGB[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},  {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
// Each channel of the 6×6×6 colour cube (entries 16 to 231) takes one of these six levels.
constexpr uint8_t CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

struct Palette {
    PaletteEntry entries[256];
    // Built at compile time. Cube entry i uses n = i - 16 as base-6 digits for red, green and
    // blue: for 196, n = 180 gives levels 5, 0, 0, so (255, 0, 0). Grey entries run from 8 at
    // entry 232 to 238 at entry 255, in steps of 10.
    constexpr Palette() : entries() {
        for (uint32_t i = 0; i < 16; i++) {
            entries[i] = {uint8_t(i), SYSTEM_RGB[i][0], SYSTEM_RGB[i][1], SYSTEM_RGB[i][2]};
        }
        for (uint32_t i = 16; i < 232; i++) {
            uint32_t n = i - 16;
            entries[i] = {FALLBACK[i - 16], CUBE_LEVELS[n / 36], CUBE_LEVELS[n / 6 % 6], CUBE_LEVELS[n % 6]};
        }
        for (uint32_t i = 232; i < 256; i++) {
            uint8_t grey = uint8_t(8 + 10 * (i - 232));
            entries[i] = {FALLBACK[i - 16], grey, grey, grey};
        }
    }
};
constexpr Palette PALETTE;

// Picks the nearest cube level by cutting halfway between neighbouring levels: 0 to 47 gives 0, 48
// to 114 gives 1 (95), and 115, 155, 195 and 235 begin levels 2 to 5.
uint32_t cube_level(uint32_t v) { return v < 48 ? 0 : v <= 114 ? 1 : (v - 35) / 40; }

// Squared RGB distance to a palette entry. No square root is taken because only the order of
// distances matters.
uint32_t distance(uint32_t index, int32_t r, int32_t g, int32_t b) {
    const PaletteEntry& e = PALETTE.entries[index];
    int32_t dr = r - e.r, dg = g - e.g, db = b - e.b;
    return uint32_t(dr * dr + dg * dg + db * db);
}

}  // namespace

CellBuffer buffer;

// Negative sizes are clamped to zero. The cell count is multiplied in size_t so it cannot overflow
// int. Every cell is zeroed after the resize.
void resize_buffer(int32_t width, int32_t height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    buffer.width = width;
    buffer.height = height;
    buffer.cells.resize(size_t(width) * size_t(height));
    clear_buffer();
}

void clear_buffer() {
    // The empty check keeps memset from being given the data pointer of an empty vector.
    if (!buffer.cells.empty()) std::memset(buffer.cells.data(), 0, buffer.cells.size() * sizeof(CharCell));
}

// Collects digits from the lowest up, then writes them in reverse, so 205 is written as "205". A
// uint32 has at most ten digits, and the do-while makes 0 produce "0".
void append_decimal(std::string& out, uint32_t n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (count) out.push_back(digits[--count]);
}

// A basic colour with index 8 counts as a reset, matching the {"0", "0"} row of BASIC. So does any
// kind outside default, palette and RGB, which append_sgr_parameter writes as "0".
bool is_reset_colour(uint32_t colour) {
    uint32_t kind = colour & COLOUR_KIND_MASK;
    if (kind == COLOUR_BASIC) return (colour & 0xF) == 8;
    return kind != COLOUR_DEFAULT && kind != COLOUR_PALETTE && kind != COLOUR_RGB;
}

void append_sgr_parameter(std::string& out, uint32_t colour, bool foreground) {
    switch (colour & COLOUR_KIND_MASK) {
        case COLOUR_DEFAULT:
            out.append(foreground ? "39" : "49", 2);
            return;
        case COLOUR_BASIC:
            out.append(BASIC[colour & 0xF][foreground ? 1 : 0]);
            return;
        case COLOUR_PALETTE:
            out.append(foreground ? "38;5;" : "48;5;", 5);
            append_decimal(out, colour & 0xFF);
            return;
        case COLOUR_RGB:
            // Writes the three low bytes from high to low, so low bits 0x102030 become
            // "38;2;16;32;48".
            out.append(foreground ? "38;2;" : "48;2;", 5);
            append_decimal(out, (colour >> 16) & 0xFF);
            out.push_back(';');
            append_decimal(out, (colour >> 8) & 0xFF);
            out.push_back(';');
            append_decimal(out, colour & 0xFF);
            return;
        default:
            out.push_back('0');
    }
}

// Masking the index to 0..255 lets any index land inside the table.
const PaletteEntry& palette_entry(uint32_t index) { return PALETTE.entries[index & 0xFF]; }

uint32_t rgb_to_palette(uint32_t colour) {
    // A top byte of 0xFF selects the default colour.
    if (colour > 0xFEFFFFFF) return COLOUR_DEFAULT;
    int32_t r = int32_t(colour & 0xFF), g = int32_t((colour >> 8) & 0xFF), b = int32_t((colour >> 16) & 0xFF);
    uint32_t cube = 16 + 36 * cube_level(uint32_t(r)) + 6 * cube_level(uint32_t(g)) + cube_level(uint32_t(b));
    int32_t average = (r + g + b) / 3;
    uint32_t grey = 232 + uint32_t(average > 238 ? 23 : (average - 3) / 10);
    // Compares the nearest cube entry with the nearest grey and keeps the grey on a tie. For (255,
    // 0, 0) the cube gives 196 at distance 0, while the average 85 gives grey 240.
    uint32_t index = distance(cube, r, g, b) < distance(grey, r, g, b) ? cube : grey;
    return palette_colour(index);
}

uint32_t tuple_to_rgb(const Cell* value) {
    uint32_t count = tuple::count(value);
    // Any count other than 3 or 4 gives 0. A fourth byte goes into the top byte, so a fourth byte
    // of 255 makes the colour default.
    if (count != 3 && count != 4) return 0;
    const uint8_t* bytes = tuple::bytes(value);
    uint32_t rgb = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
    return count == 4 ? rgb | uint32_t(bytes[3]) << 24 : rgb;
}

uint32_t colour_of_value(const Cell* value) {
    if (cell::type(value) != T_TUPLE) return COLOUR_DEFAULT;
    uint32_t count = tuple::count(value);
    return count == 3 || count == 4 ? rgb_to_palette(tuple_to_rgb(value)) : COLOUR_DEFAULT;
}

}  // namespace view
}  // namespace zel
