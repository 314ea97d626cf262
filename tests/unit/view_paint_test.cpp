// Painting: the SGR difference writer over every attribute transition, the
// exact bytes of whole frames (full screen and inline, with and without a
// caret), frames that write only the changed cells, one write per frame,
// nothing below 0x20 reaching the terminal from a cell, the headless path
// and its frame dump.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/system.h"
#include "view_support.h"

namespace zel {
namespace {

using namespace view;
using natives_cases::run;
using view_support::link;
using view_support::link_window;

// Every byte the screen's sink receives, appended in call order; it is cleared before each painted
// frame so a check sees that frame's output alone.
std::string written;
// Counts sink calls, so a test can require that a frame reaches the terminal in exactly one write,
// or in none when nothing changed.
int writes;
void capture(const char* bytes, size_t count) {
    written.append(bytes, count);
    writes++;
}

// Runs the shared view setup, then sends the screen's output to capture and marks the screen
// active by hand, so paint writes to the sink instead of taking the headless path.
struct ViewPaint : view_support::ViewTest {
    void SetUp() override {
        ViewTest::SetUp();
        written.clear();
        writes = 0;
        screen.sink = capture;
        screen.active = true;
    }
    // The bytes of one paint.
    std::string paint_frame() {
        written.clear();
        writes = 0;
        paint();
        return written;
    }
};

// CharCell's fields run character, background, foreground, attributes, while plain takes (attrs,
// fg, bg); the swap is why plain(0, 0, palette_colour(200)) comes out as a 48 background
// parameter.
constexpr CharCell plain(uint32_t attrs, uint32_t fg = 0, uint32_t bg = 0) { return CharCell{'x', bg, fg, attrs}; }

// Turning off only one of bold and dim sends 22, which clears both, so the one staying on is sent
// again; basic_colour(8) is a full reset "0", so the target's other attributes and colours are
// re-sent after it.
TEST_F(ViewPaint, SgrDifferenceOverEveryTransition) {
    struct Case {
        CharCell from, to;
        const char* bytes;
    } cases[] = {
        {plain(0), plain(ATTR_BOLD), "\x1b[1m"},
        {plain(ATTR_BOLD), plain(0), "\x1b[22m"},
        {plain(0), plain(ATTR_DIM), "\x1b[2m"},
        {plain(ATTR_DIM), plain(0), "\x1b[22m"},
        {plain(ATTR_DIM), plain(ATTR_DIM | ATTR_BOLD), "\x1b[1m"},
        {plain(ATTR_BOLD | ATTR_DIM), plain(ATTR_BOLD), "\x1b[22m\x1b[1m"},  // the one staying on comes back
        {plain(ATTR_BOLD | ATTR_DIM), plain(ATTR_DIM), "\x1b[22m\x1b[2m"},
        {plain(ATTR_BOLD), plain(ATTR_DIM), "\x1b[22m\x1b[2m"},
        {plain(ATTR_DIM), plain(ATTR_BOLD), "\x1b[22m\x1b[1m"},
        {plain(0), plain(ATTR_REVERSE), "\x1b[7m"},
        {plain(ATTR_REVERSE), plain(0), "\x1b[27m"},
        {plain(0), plain(ATTR_ITALIC), "\x1b[3m"},
        {plain(ATTR_ITALIC), plain(0), "\x1b[23m"},
        {plain(0), plain(ATTR_STRIKE), "\x1b[9m"},
        {plain(ATTR_STRIKE), plain(0), "\x1b[29m"},
        {plain(0), plain(ATTR_UNDERLINE), "\x1b[4m"},
        {plain(ATTR_UNDERLINE), plain(0), "\x1b[24m"},
        {plain(0), plain(ATTR_BLINK | ATTR_HIDDEN | ATTR_MASKED), ""},
        {plain(0), plain(0x15E), "\x1b[2m\x1b[7m\x1b[1m\x1b[3m\x1b[9m\x1b[4m"},
        {plain(0), plain(0, basic_colour(1)), "\x1b[31m"},
        {plain(0, basic_colour(1)), plain(0), "\x1b[39m"},
        {plain(0), plain(0, 0, palette_colour(200)), "\x1b[48;5;200m"},
        {plain(0), plain(0, rgb_colour(1, 2, 3), basic_colour(10)), "\x1b[38;2;1;2;3m\x1b[100m"},
        {plain(ATTR_BOLD), plain(ATTR_BOLD, basic_colour(8)), "\x1b[0m\x1b[1m"},  // "0" resets: bold again
        {plain(ATTR_ITALIC, 0, basic_colour(2)), plain(ATTR_ITALIC, basic_colour(8), basic_colour(2)),
         "\x1b[0m\x1b[3m\x1b[42m"},
        {plain(0, basic_colour(8)), plain(0), ""},  // the terminal is at its default already
        {plain(0), plain(0, basic_colour(9), basic_colour(9)), ""},  // 39 and 49 are the defaults
        {plain(0, basic_colour(3)), plain(0, basic_colour(9)), "\x1b[39m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string out;
        // Appends to out the sequences that move the terminal from c.from's styling to c.to's; the
        // character itself is not part of the diff.
        emit_sgr_diff(out, c.from, c.to);
        EXPECT_EQ(out, c.bytes);
    }
}

// The first full-screen frame hides the cursor and homes it, then writes every row; rows end in
// \r\n, and the last row does not.
TEST_F(ViewPaint, WholeFullScreenFrame) {
    screen.full_screen = true;
    fresh_buffer(3, 2);
    buffer.row(0)[0] = CharCell{'a', 0, 0, 0};
    buffer.row(0)[1] = CharCell{'b', 0, basic_colour(1), ATTR_BOLD};
    buffer.row(0)[2] = CharCell{'c', 0, 0, 0};
    // A double-width character at column 0 of row 1 fills columns 0 and 1 and is written as its
    // three UTF-8 bytes, with background palette colour 4.
    put_char(0, 1, 0x4E2D, 2, 0, palette_colour(4), 0);
    buffer.row(1)[2] = CharCell{'x', 0, 0, ATTR_MASKED};
    // Bold and red open before b and are closed by 22 and 39 before c; the masked cell at column 2
    // is painted as '*'.
    EXPECT_EQ(paint_frame(),
              "\x1b[?25l\x1b[H"
              "a\x1b[1m\x1b[31mb\x1b[22m\x1b[39mc\r\n"
              "\x1b[48;5;4m\xE4\xB8\xAD\x1b[49m*");
    EXPECT_EQ(writes, 1);
    // The cursor is left on the last of the two rows, one row below the area's top.
    EXPECT_EQ(screen.rows_above, 1);
    EXPECT_TRUE(screen.painted);
    EXPECT_FALSE(screen.redraw);
}

// rows_above 2 makes the frame begin with \r, two rows up and an erase to the end of the screen;
// each blank cell of the 2x5 buffer is then written as a space.
TEST_F(ViewPaint, WholeInlineFrames) {
    fresh_buffer(2, 5);
    buffer.row(4)[1] = CharCell{'z', palette_colour(9), 0, 0};
    screen.rows_above = 2;  // where the cursor was left
    EXPECT_EQ(paint_frame(),
              "\x1b[?25l\r\x1b[2A\x1b[0J"
              "  \r\n  \r\n  \r\n  \r\n \x1b[48;5;9mz\x1b[49m");
    EXPECT_EQ(screen.rows_above, 4);  // on the last row: a print erases five rows
    // With a focused caret widget the cursor ends on the caret and is shown.
    run("f: make face []");
    Widget* f = link("f", 0, 0, 0, 1, 1);
    f->flags |= WF_CARET | WF_FOCUSED;
    tree.focus = f->id;
    screen.caret_x = 1;
    screen.caret_y = 2;
    // Clearing painted forces a whole frame again; the erase now goes up four rows, the rows_above
    // left by the previous frame.
    screen.painted = false;
    EXPECT_EQ(paint_frame(),
              "\r\x1b[4A\x1b[0J"
              "  \r\n  \r\n  \r\n  \r\n \x1b[48;5;9mz\x1b[49m"
              "\r\x1b[2A\x1b[1C\x1b[?25h");
    // The cursor rests on the caret's row, two rows below the area's top, so a print would go up
    // only two rows.
    EXPECT_EQ(screen.rows_above, 2);
}

// Full screen uses absolute 1-based positions, so cell (3,1) is "2;4H"; inline uses moves relative
// to the last row, so row 1 needs only a column and row 0 goes up one and comes back down.
TEST_F(ViewPaint, LaterFramesWriteOnlyTheChangedCells) {
    struct Case {
        bool full_screen;
        int32_t x, y;
        const char* bytes;
    } cases[] = {
        {true, 3, 1, "\x1b[2;4Hx"},
        {true, 0, 0, "\x1b[1;1Hx"},
        {false, 3, 1, "\x1b[4Gx"},                  // the cursor is on the last row already
        {false, 0, 0, "\x1b[1A\x1b[1Gx\x1b[1B"},    // and goes back there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Each case starts from a fresh, unpainted screen; the first paint_frame writes the whole
        // frame, and its bytes are not checked.
        screen = Screen{};
        screen.sink = capture;
        screen.active = true;
        screen.full_screen = c.full_screen;
        fresh_buffer(5, 2);
        paint_frame();
        buffer.row(c.y)[c.x] = CharCell{'x', 0, 0, 0};
        EXPECT_EQ(paint_frame(), c.bytes);
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(paint_frame(), "");  // nothing changed: nothing written
        EXPECT_EQ(writes, 0);
    }
}

TEST_F(ViewPaint, LaterInlineFramesComeBackToTheCaret) {
    run("f: make face []");
    Widget* f = link("f", 0, 0, 0, 1, 1);
    f->flags |= WF_CARET | WF_FOCUSED;
    tree.focus = f->id;
    screen.caret_x = 2;
    screen.caret_y = 0;
    fresh_buffer(5, 2);
    // The caret at (2,0) in a 5x2 area: after both rows the cursor goes to column 0, up one row
    // and right two columns.
    EXPECT_EQ(paint_frame(), "\r\x1b[0J     \r\n     \r\x1b[1A\x1b[2C");
    buffer.row(1)[4] = CharCell{'x', 0, 0, 0};
    // Cell (4,1) is reached by going down one row and to column 5; afterwards the cursor returns
    // up one row to column 3, the caret's column plus one.
    EXPECT_EQ(paint_frame(), "\x1b[1B\x1b[5Gx\x1b[1A\x1b[3G");
    screen.caret_x = 3;  // the caret alone moved
    EXPECT_EQ(paint_frame(), "\x1b[4G");
    EXPECT_EQ(paint_frame(), "");
    tree.focus = 0;  // no caret: the cursor is hidden and left on the last row
    EXPECT_EQ(paint_frame(), "\x1b[?25l\x1b[1B");
    EXPECT_EQ(screen.rows_above, 1);
}

// Columns 0 to 3 form one run written from a single position; the gap from column 4 to column 9 is
// crossed by a cursor move to column 11, and 39 drops b's green before c.
TEST_F(ViewPaint, ChangedRunsAndWideCharacters) {
    screen.full_screen = true;
    fresh_buffer(12, 1);
    paint_frame();
    buffer.row(0)[0] = CharCell{'a', 0, 0, 0};
    buffer.row(0)[3] = CharCell{'b', 0, basic_colour(2), 0};  // two unchanged cells between: one run
    buffer.row(0)[10] = CharCell{'c', 0, 0, 0};
    EXPECT_EQ(paint_frame(), "\x1b[1;1Ha  \x1b[32mb\x1b[1;11H\x1b[39mc");
    // The wide character covers columns 6 and 7; this frame's output is not checked.
    put_char(6, 0, 0x4E2D, 2, 0, 0, 0);
    paint_frame();
    put_char(7, 0, 'd', 1, 0, 0, 0);  // over the right half: the lead is written as a blank first
    EXPECT_EQ(paint_frame(), "\x1b[1;7H d");
}

// ESC, BEL, the C1 byte 0x9B and the out-of-range value 0x110000 are each written as U+FFFD; the
// empty value 0 is written as a space.
TEST_F(ViewPaint, NoControlByteReachesTheTerminalFromACell) {
    screen.full_screen = true;
    fresh_buffer(6, 1);
    buffer.row(0)[0] = CharCell{27, 0, 0, 0};
    buffer.row(0)[1] = CharCell{7, 0, 0, 0};
    buffer.row(0)[2] = CharCell{0x9B, 0, 0, 0};
    buffer.row(0)[3] = CharCell{0, 0, 0, 0};
    buffer.row(0)[4] = CharCell{0x110000, 0, 0, 0};
    buffer.row(0)[5] = CharCell{'k', 0, 0, 0};
    EXPECT_EQ(paint_frame(), "\x1b[?25l\x1b[H\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBDk");
}

// Every byte below 0x20 is the ESC of a CSI the painter made, or a line end.
bool only_painter_controls(const std::string& bytes) {
    // DEL counts as a control byte too; ESC passes only when '[' follows it, so an OSC or a lone
    // ESC fails the check.
    for (size_t i = 0; i < bytes.size(); i++) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b != 0x7F) continue;
        if (b == '\r' || b == '\n') continue;
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') continue;
        return false;
    }
    return true;
}

// The face text carries escape sequences of its own; with or without RENDER_ESCAPES, the frame may
// hold only the painter's CSIs and line ends, and the plain "ok" after them must still arrive.
TEST_F(ViewPaint, AnOsc52TextPaintsNoControlByte) {
    for (uint32_t flags : {0u, uint32_t(RENDER_ESCAPES)}) {
        SCOPED_TRACE(flags);
        run("win: make face [type: 'window pane: []] "
            "t: make face [text: \"^[]52;c;SGVsbG8=^G^[]0;pwned^[\\^[[2J^(9D)2;x^(9C)ok\"] append win/pane t");
        Widget* win = link_window("win", 50, 2);
        Widget* t = link("t", win->id, 0, 0, 50, 2);
        // The render hook is a lambda without captures, so the flag reaches it through a static
        // variable instead of a capture.
        static uint32_t render_flags;
        render_flags = flags;
        t->render = [](Widget* w, int32_t x, int32_t y) { render_face(x, y, w, render_flags); };
        screen.redraw = true;
        written.clear();
        refresh();
        EXPECT_TRUE(only_painter_controls(written)) << written;
        EXPECT_NE(written.find("ok"), std::string::npos);
        if (flags) {
            EXPECT_EQ(written.find("52;"), std::string::npos);  // the sequences were consumed
        }
        // Reruns the fixture so the second flag value starts from a fresh tree and screen.
        TearDown();
        SetUp();
    }
}

// A 40-column window in a 20x4 terminal gets a buffer cut to 20 columns; when the window grows
// taller, the buffer's height stops at the terminal's 4 rows.
TEST_F(ViewPaint, BufferFollowsTheWindowWithinTheTerminal) {
    screen.columns = 20;
    screen.rows = 4;
    WindowRecord record{2, 1, 40, 3.5f, 0, 0, 0};
    size_buffer(record);
    EXPECT_EQ(buffer.width, 20);  // cut to the terminal
    EXPECT_EQ(buffer.height, 2);
    record.y2 = 50;
    size_buffer(record);
    EXPECT_EQ(buffer.height, 4);
    screen.origin_row = 3;
    // An inline area four rows high cannot start on row 3 of a four-row terminal, so its origin is
    // moved up to row 0.
    fix_origin();
    EXPECT_EQ(screen.origin_row, 0);  // an inline area is moved up to fit
    screen.full_screen = true;
    screen.origin_col = 5;
    fix_origin();
    EXPECT_EQ(screen.origin_col, 0);
}

// With the screen inactive, nothing goes to the sink; each refresh is counted as a frame and
// dumped as text to the file named by ZEL_VIEW_DUMP: a header, the rows, style lines, then end.
TEST_F(ViewPaint, HeadlessFramesAreRenderedAndDumped) {
    test_support::TempDir dir("view-dump");
    std::string path = dir.file("frames.txt");
    ASSERT_TRUE(platform::set_env("ZEL_VIEW_DUMP", path.c_str()));
    screen.active = false;
    screen.dump_fd = -2;
    run("win: make face [type: 'window pane: []] "
        "t: make face [text: \"hi \u4E2D\" color: 255.0.0] f: make face [text: \"pw\"] append win/pane reduce [t f]");
    Widget* win = link_window("win", 8, 2);
    link("t", win->id, 1, 0, 5, 1);
    Widget* f = link("f", win->id, 0, 1, 3, 1);
    f->flags |= WF_CARET;
    f->render = [](Widget* w, int32_t x, int32_t y) {
        // Masked rendering turns "pw" into "**" in the dump; the caret is set two columns into the
        // face, but it is reported only once the face holds focus.
        render_face(x, y, w, ATTR_MASKED);
        screen.caret_x = x + 2;
        screen.caret_y = y;
    };
    screen.redraw = true;
    refresh();
    tree.focus = f->id;
    screen.redraw = true;
    refresh();
    EXPECT_EQ(writes, 0);  // no terminal: nothing written
    // Both refreshes were counted, the first with no caret and the second with the caret at (2,1).
    EXPECT_EQ(screen.frames, 2u);
    // The dump file is closed before its contents are read back and compared.
    platform::close_file(screen.dump_fd);
    platform::set_env("ZEL_VIEW_DUMP", nullptr);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const char* frame =
        " hi \u4E2D\n"
        "**\n"
        "style 0 1 5 fg 00000000 bg 020000C4 attrs 000\n"
        "style 1 0 2 fg 00000000 bg 00000000 attrs 800\n"
        "end\n";
    EXPECT_EQ(text.str(), std::string("frame 1 8x2 caret none\n") + frame + "frame 2 8x2 caret 2 1\n" + frame);
}

}  // namespace
}  // namespace zel
