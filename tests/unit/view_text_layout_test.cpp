// Text in cells: widths of ASCII, wide, combining and control characters,
// the substitute for controls, and the extents of texts whole and wrapped.
#include <gtest/gtest.h>

#include <string>

#include "natives_cases.h"
#include "view/text_layout.h"

namespace zel {
namespace {

using namespace view;

Text text(const std::u32string& s) {
    return Text{reinterpret_cast<const uint8_t*>(s.data()), 4, uint32_t(s.size())};
}

TEST(ViewTextLayout, CharacterWidths) {
    struct Case {
        uint32_t cp;
        int width;
        uint32_t shown;
    } cases[] = {
        {'a', 1, 'a'},       {0x4E2D, 2, 0x4E2D}, {0x301, 0, 0x301},   {0x20DD, 0, 0x20DD},
        {0, 1, SUBSTITUTE},  {9, 1, SUBSTITUTE},  {27, 1, SUBSTITUTE}, {127, 1, SUBSTITUTE},
        {0x9B, 1, SUBSTITUTE}, {0x9F, 1, SUBSTITUTE}, {0xA0, 1, 0xA0}, {0xD800, 1, SUBSTITUTE},
        {0x1F600, 2, 0x1F600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(char_width(c.cp), c.width);
        EXPECT_EQ(visible(c.cp), c.shown);
    }
}

TEST(ViewTextLayout, TextExtent) {
    struct Case {
        std::u32string s;
        int32_t limit, width, chars, lines;
    } cases[] = {
        {U"hello", INT32_MAX, 5, 5, 1},
        {U"ab\ncde", INT32_MAX, 3, 6, 2},
        {U"", INT32_MAX, 0, 0, 1},
        {U"\u4E2D\u6587", INT32_MAX, 4, 2, 1},
        {U"e\u0301x", INT32_MAX, 2, 3, 1},  // the mark takes no cell
        {U"abcdef", 3, 3, 3, 1},            // stops at the limit
        {U"ab\u4E2D", 3, 2, 2, 1},          // the wide character passing it is given back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Extent e = text_extent(text(c.s), c.limit);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.chars, c.chars);
        EXPECT_EQ(e.lines, c.lines);
    }
}

TEST(ViewTextLayout, WrappedExtent) {
    struct Case {
        std::u32string s;
        int32_t width, widest, lines;
    } cases[] = {
        {U"abcdef", 4, 4, 2},
        {U"abcd", 4, 4, 1},           // a full line does not start another
        {U"ab\u4E2D", 3, 2, 2},       // the wide character goes whole to the next line
        {U"\u4E2D", 1, 0, 1},         // nothing fits: the walk stops
        {U"ab\ncdef", 0, 4, 2},       // 0: no limit
        {U"a\u0301\u0301b", 1, 1, 2}, // marks never wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Extent e = wrapped_extent(text(c.s), c.width);
        EXPECT_EQ(e.width, c.widest);
        EXPECT_EQ(e.lines, c.lines);
    }
}

TEST(ViewTextLayout, TextSizeIsAPoint) {
    Cell text = natives_cases::run("\"ab^/\u4E2D\u6587x\"");
    Cell size;
    view::get_text_size(&text, &size);
    EXPECT_EQ(natives_cases::molded(size), "(5, 2)");
}

}  // namespace
}  // namespace zel
