// The screen form of an edited line: cells of the cursor and the end, and the
// bytes written, for wide characters at a row's end, marks, Tabs, control
// characters, hidden input and a prompt's colour sequence; where each row's
// bytes begin, so a window onto a line taller than the screen can be drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_layout.h"

using namespace zel;

namespace {

struct Case {
    const char* name;
    std::string prompt;
    std::u32string line;
    size_t cursor;
    bool hidden;
    int32_t origin, columns;
    std::string bytes;
    int32_t at_cursor, at_end;
};

const Case CASES[] = {
    {"plain text", "> ", U"abc", 1, false, 0, 80, "> abc", 3, 5},
    {"from the origin's column", "> ", U"ab", 2, false, 10, 80, "> ab", 14, 14},
    {"wide characters take two cells", "", U"\u65E5\u672C", 1, false, 0, 80, "\xE6\x97\xA5\xE6\x9C\xAC", 2, 4},
    {"emoji take two cells", "", U"\U0001F600x", 2, false, 0, 80, "\xF0\x9F\x98\x80x", 3, 3},
    {"a mark takes none", "", U"e\u0301x", 3, false, 0, 80, "e\xCC\x81x", 2, 2},
    {"a wide character meeting the last column starts the next row", "", U"abc\u65E5", 3, false, 0, 4,
     "abc\xE6\x97\xA5", 4, 6},
    {"a Tab is four spaces", "", U"a\tb", 3, false, 0, 80, "a    b", 6, 6},
    {"control characters show as ^ and a letter", "", U"a\x1b[31mb\x7f", 8, false, 0, 80, "a^[[31mb^?", 10, 10},
    {"hidden input shows stars", "Pw: ", U"\u65E5ab", 3, true, 0, 80, "Pw: ***", 7, 7},
    {"a prompt's colour sequence takes no cell", "\x1b[1;31m>\x1b[0m ", U"x", 1, false, 0, 80,
     "\x1b[1;31m>\x1b[0m x", 3, 3},
    {"a prompt's other control character is shown", "a\x07> ", U"", 0, false, 0, 80, "a^G> ", 5, 5},
};

TEST(LineLayoutTest, PlacesEveryCase) {
    for (const Case& c : CASES) {
        line_layout::Placed p = line_layout::place(c.prompt, c.line, c.cursor, c.hidden, c.origin, c.columns);
        EXPECT_EQ(p.bytes, c.bytes) << c.name;
        EXPECT_EQ(p.cursor, c.at_cursor) << c.name;
        EXPECT_EQ(p.end, c.at_end) << c.name;
    }
}

// Each row's bytes, written alone from the row's first cell, give that row
// of the screen: a character straddling a row's end is split at it, a wide
// character moved to the next row begins it.
struct RowsCase {
    const char* name;
    std::string prompt;
    std::u32string line;
    bool hidden;
    int32_t origin, columns;
    std::vector<std::string> rows;
};

const RowsCase ROWS[] = {
    {"one row", "> ", U"ab", false, 0, 80, {"> ab"}},
    {"full rows, the end at a row's start", "> ", U"abcdef", false, 0, 4, {"> ab", "cdef"}},
    {"from the origin's column", "> ", U"abcde", false, 2, 4, {"> ", "abcd", "e"}},
    {"a Tab straddling a row's end", "", U"ab\tc", false, 0, 4, {"ab  ", "  c"}},
    {"a control character straddling a row's end", "", U"abc\x01" "d", false, 0, 4, {"abc^", "Ad"}},
    {"a wide character moved to the next row", "", U"abc\u65E5d", false, 0, 4, {"abc", "\xE6\x97\xA5" "d"}},
    {"a wide character wider than a row stays whole", "", U"\u65E5\u672C", false, 0, 1,
     {"\xE6\x97\xA5", "", "\xE6\x9C\xAC"}},
    {"a wide character beginning a row", "", U"ab\u65E5c", false, 0, 2, {"ab", "\xE6\x97\xA5", "c"}},
    {"a character of two bytes beginning a row", "> ", U"ab\u00E9\u00E9", false, 0, 2, {"> ", "ab", "\xC3\xA9\xC3\xA9"}},
    {"wide characters beginning every row", ">>>", U"\u65E5a\u65E5b\u65E5", false, 0, 3,
     {">>>", "\xE6\x97\xA5" "a", "\xE6\x97\xA5" "b", "\xE6\x97\xA5"}},
    {"hidden input", "", U"abcde", true, 0, 2, {"**", "**", "*"}},
};

TEST(LineLayoutTest, SplitsEveryRow) {
    for (const RowsCase& c : ROWS) {
        line_layout::Placed p = line_layout::place(c.prompt, c.line, 0, c.hidden, c.origin, c.columns);
        std::vector<std::string> rows;
        for (int32_t r = 0; p.row_start(r) < p.bytes.size(); r++)
            rows.push_back(p.bytes.substr(p.row_start(r), p.row_start(r + 1) - p.row_start(r)));
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

}  // namespace
