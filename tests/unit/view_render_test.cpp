// Face rendering into cells: fills, clipping to the parent and to the
// buffer, alignment, wrapping, wide and zero-width characters, hints, the
// SGR reader of styled texts and what it must never let into a cell, image
// cells, and the para and font readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_support.h"

namespace zel {
namespace {

using namespace view;
using natives_cases::run;
using view_support::cell_at;
using view_support::link;
using view_support::link_window;
using view_support::row_text;
using view_support::value_of;

// Each test evaluates Zel to build its faces, links widgets to them and draws into the exactly
// sized buffer of the shared fixture. Looping tests rebuild per case with TearDown and SetUp.
struct ViewRender : view_support::ViewTest {
    // A window w x h with one face made from the spec, at (x, y) with its
    // size; the tree rendered into a fresh buffer of the window's size.
    Widget* face_in_window(const std::string& spec, float x, float y, float fw, float fh, int32_t w, int32_t h) {
        // f goes into the window's pane in the script too, and the words win and f are bound again
        // on each call. A case after a reset therefore starts from new faces.
        run(("win: make face [type: 'window pane: []] f: make face [" + spec + "] append win/pane f").c_str());
        Widget* win = link_window("win", float(w), float(h));
        Widget* f = link("f", win->id, x, y, fw, fh);
        // The buffer matches the window exactly, so a cell written past the window's edge is a
        // write past the buffer, which the sanitizer catches.
        fresh_buffer(w, h);
        return f;
    }
    // The tree rendered with the flags for every face but the window.
    static inline uint32_t flags_now;
    // The callbacks are captureless lambdas, so the flags reach render_face through the static
    // flags_now instead of a capture. It is set before render_tree so every face sees this call's
    // flags.
    void render(uint32_t flags = RENDER_ESCAPES) {
        Widget* win = widget_at(tree.current_window);
        flags_now = flags;
        for (WidgetId id : view_support::made) {
            // The window is skipped: it keeps the empty callback from link_window and draws
            // nothing of its own.
            if (Widget* w = widget_at(id); w && w != win) {
                w->render = [](Widget* w, int32_t x, int32_t y) { render_face(x, y, w, flags_now); };
            }
        }
        // Cleared first because tests render again into the same buffer, and cells from the
        // earlier pass must not survive.
        clear_buffer();
        render_tree(win);
    }
    // One UTF-8 string per buffer row; a buffer of height 0 gives an empty vector.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int32_t y = 0; y < buffer.height; y++) out.push_back(row_text(y));
        return out;
    }
};

using Rows = std::vector<std::string>;

TEST_F(ViewRender, TextIsAlignedByItsPara) {
    struct Case {
        const char* para;
        Rows rows;
    } cases[] = {
        {"none", {"ab    ", "      ", "      "}},
        {"make object! [align: 'center v-align: 'middle wrap?: false]", {"      ", "  ab  ", "      "}},
        {"make object! [align: 'right v-align: 'bottom wrap?: false]", {"      ", "      ", "    ab"}},
        {"make object! [align: 'justify v-align: 'top wrap?: false]", {"ab    ", "      ", "      "}},
        {"make object! [align: \"right\" v-align: 'bottom wrap?: false]", {"      ", "      ", "ab    "}},
    };
    // With para none the text sits top left. In the last case align is a string, not a word, so it
    // falls back to left, while the word 'bottom still moves the text down.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.para);
        face_in_window(std::string("text: \"ab\" para: ") + c.para, 0, 0, 6, 3, 6, 3);
        render();
        EXPECT_EQ(rows(), c.rows);
        // Each case makes faces under the same names, so the widgets, tree, buffer and stack are
        // put back before the next one.
        TearDown();
        SetUp();
    }
}

TEST_F(ViewRender, WrappingAndCutting) {
    struct Case {
        const char* text;
        bool wrap;
        Rows rows;
    } cases[] = {
        {"abcdefgh", false, {"abcde", "     ", "     "}},  // the rest of the line is dropped
        {"abcdefgh^/xy", false, {"abcde", "xy   ", "     "}},
        {"abcdefgh", true, {"abcde", "fgh  ", "     "}},
        {"abcd\u4E2Dx", true, {"abcd ", "\u4E2Dx  ", "     "}},  // a wide character wraps whole
        {"abcd\u4E2Dx", false, {"abcd ", "     ", "     "}},
        {"e\u0301\u20DDxyz", false, {"exyz ", "     ", "     "}},  // zero-width characters take no cell
    };
    // Width 5, wrapping on: "abcd" fills four columns and the wide character needs two, so it
    // moves whole to the next row and leaves column 4 blank. Without wrap it is dropped along with
    // the x after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        face_in_window(std::string("text: \"") + c.text + "\" para: make object! [align: 'left v-align: 'top wrap?: " +
                           (c.wrap ? "true]" : "false]"),
                       0, 0, 5, 3, 5, 3);
        render();
        EXPECT_EQ(rows(), c.rows);
        TearDown();
        SetUp();
    }
}

TEST_F(ViewRender, AWideCharacterWiderThanTheWrappedBoxEndsTheText) {
    // In a box one column wide, 'a' fits, but the two-column character fits on no row, so drawing
    // stops and 'b' never appears.
    face_in_window("text: \"a\u4E2Db\" para: make object! [align: 'left v-align: 'top wrap?: true]", 0, 0, 1, 3, 1, 3);
    render();
    EXPECT_EQ(rows(), (Rows{"a", " ", " "}));
}

TEST_F(ViewRender, FacesAreClippedToTheirParentAndTheBuffer) {
    run("win: make face [type: 'window pane: []] p: make face [pane: [] color: 255.0.0] "
        "t: make face [text: \"0123456789^/abcdefghij^/ABCDEFGHIJ\"] append win/pane p append p/pane t");
    Widget* win = link_window("win", 6, 3);
    Widget* p = link("p", win->id, 1, 1, 3, 5);
    link("t", p->id, -1, -1, 10, 10);
    fresh_buffer(6, 3);  // smaller than the panel: every write must stay inside
    render();
    // The panel shows columns 1 to 3 and, within the 3-row buffer, rows 1 and 2. The text's origin
    // lands at (0,0), so row 1 shows line two from its second character: "bcd".
    EXPECT_EQ(rows(), (Rows{"      ", " bcd  ", " BCD  "}));
    // Column 0 lies left of the panel, so the panel's red fill never reaches it.
    EXPECT_EQ(cell_at(0, 1).background, 0u);
    EXPECT_EQ(cell_at(1, 1).background, 0u);  // the text's own fill, no colour
    // Wholly outside: nothing written, not even the fill.
    p->x = 6;
    // Run again after moving x so the box keeps its 3x5 size from the new origin.
    set_far_corner(p, 3, 5);
    clear_buffer();
    render_tree(win);
    EXPECT_EQ(rows(), (Rows{"      ", "      ", "      "}));
    Rect r = clip_rect(6, 1, p);
    // The clip for the moved panel is empty, with left not less than right, which is why neither
    // text nor fill was written.
    EXPECT_GE(r.left, r.right);
}

TEST_F(ViewRender, NegativeOffsetsAndTinyBuffersWriteNothingOutside) {
    Widget* f = face_in_window("text: \"\u4E2Dabcdef^/ghij^/klmn\" color: 0.0.255 para: make object! [align: 'left "
                               "v-align: 'top wrap?: true]",
                               -3, -1, 12, 8, 2, 1);
    render();  // row -1 holds the first line; row 0 shows g h i j from column -3
    EXPECT_EQ(rows(), (Rows{"j "}));
    // The window stays 2x1 while the buffer shrinks, so only clipping to the buffer keeps these
    // writes inside. At 0x0 nothing may be written at all.
    fresh_buffer(1, 1);
    render();
    EXPECT_EQ(rows(), (Rows{"j"}));
    fresh_buffer(0, 0);
    render();
    EXPECT_EQ(rows(), Rows{});
    (void)f;
}

TEST_F(ViewRender, TextScrolledOffTheLeft) {
    struct Case {
        const char* text;
        const char* row;
    } cases[] = {
        {"ab\u4E2Dc", "\u4E2Dc  "},
        {"a\u4E2Dbc", " bc  "},  // cut by the left edge: its right half stays blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The face starts two columns left of the buffer. "ab中c" puts 中 at columns 0 and 1 and c
        // at 2. In "a中bc", 中 spans columns -1 and 0, so only its right half would show.
        face_in_window(std::string("text: \"") + c.text + "\"", -2, 0, 8, 1, 5, 1);
        render();
        EXPECT_EQ(row_text(0), c.row);
        TearDown();
        SetUp();
    }
}

TEST_F(ViewRender, HintShowsDimWhileTheTextIsEmpty) {
    face_in_window("text: \"\" options: [hint \"name\"]", 0, 0, 6, 1, 6, 1);
    render();
    EXPECT_EQ(row_text(0), "name  ");
    EXPECT_EQ(cell_at(0, 0).attrs, uint32_t(ATTR_DIM));
    TearDown();
    SetUp();
    face_in_window("text: \"ok\" options: [hint \"name\"]", 0, 0, 6, 1, 6, 1);
    render();
    EXPECT_EQ(row_text(0), "ok    ");
    EXPECT_EQ(cell_at(0, 0).attrs, 0u);
    TearDown();
    SetUp();
    face_in_window("text: \"ok\" options: [hint \"name\"]", 0, 0, 6, 1, 6, 1);
    // RENDER_NO_TEXT leaves the row blank even though the text is not empty.
    render(RENDER_NO_TEXT);
    EXPECT_EQ(row_text(0), "      ");
}

TEST_F(ViewRender, ColoursOfTheFaceAndItsFont) {
    face_in_window("text: \"ab\" color: 0.0.255 font: make object! [color: 255.255.255 state: none]", 1, 0, 3, 1, 5, 1);
    // The render flags pass ATTR_REVERSE, which text cells take on. The face's colour becomes the
    // background and the font's colour the foreground.
    render(ATTR_REVERSE);
    EXPECT_EQ(cell_at(0, 0), (CharCell{0, 0, 0, 0}));
    EXPECT_EQ(cell_at(1, 0), (CharCell{'a', palette_colour(21), palette_colour(231), ATTR_REVERSE}));
    // Column 3 is inside the face but past the text: it gets the fill colour only, with no
    // foreground and no flag attributes.
    EXPECT_EQ(cell_at(3, 0), (CharCell{' ', palette_colour(21), 0, 0}));
}

TEST_F(ViewRender, EscapeSequencesInStyledText) {
    struct Case {
        const char* text;  // ^[ is ESC
        const char* row;
        uint32_t fg, attrs;  // of the first cell
    } cases[] = {
        {"^[[1;31mab", "ab    ", basic_colour(1), ATTR_BOLD},
        {"^[[38;5;200mx", "x     ", palette_colour(200), 0},
        {"^[[38;2;1;2;3mx", "x     ", rgb_colour(1, 2, 3), 0},
        {"^[[2Jx^[[3;4Hy", "xy    ", 0, 0},          // erase and cursor moves are swallowed
        {"^[[?25lx", "x     ", 0, 0},                 // private modes too
        {"^[]52;c;SGVsbG8=^Gab", "ab    ", 0, 0},     // OSC 52 ends at BEL
        {"^[]0;title^[\\ab", "ab    ", 0, 0},         // an OSC ends at ST
        {"^[Px^[\\ab", "ab    ", 0, 0},               // DCS
        {"^[cab", "ab    ", 0, 0},                    // a two-character sequence
        {"a^[", "a     ", 0, 0},                      // a lone ESC at the end
        {"^[[1mb^[[22mc", "bc    ", basic_colour(9) * 0, ATTR_BOLD},
        {"^[[96mx", "x     ", palette_colour(14), 0},  // bright cyan is no longer black
        {"^[[97mx", "x     ", palette_colour(15), 0},
        {"^[[90mx", "x     ", palette_colour(8), 0},
        {"^[[1;2m^[[22mx", "x     ", 0, 0},            // 22 ends bold and dim
        {"^[[1;4;0mx", "x     ", 0, 0},
        {"^[[4mx^[", "x     ", 0, ATTR_UNDERLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Para is none, so the text is left aligned and unwrapped in a 6x1 box.
        face_in_window(std::string("text: \"") + c.text + "\"", 0, 0, 6, 1, 6, 1);
        render();
        EXPECT_EQ(row_text(0), c.row);
        EXPECT_EQ(cell_at(0, 0).foreground, c.fg);
        EXPECT_EQ(cell_at(0, 0).attrs, c.attrs);
        // No cell may hold a control character. A zero codepoint is an empty cell and is allowed,
        // which is why the test also checks it is non-zero.
        for (int32_t x = 0; x < buffer.width; x++) EXPECT_FALSE(is_control(cell_at(x, 0).codepoint) && cell_at(x, 0).codepoint);
        TearDown();
        SetUp();
    }
}

TEST_F(ViewRender, ControlsWithoutEscapesShowTheSubstitute) {
    face_in_window("text: \"a^[]52;c;eA==^Gb^(9B)\"", 0, 0, 16, 1, 16, 1);
    // Without RENDER_ESCAPES, ESC, BEL and the single-byte 0x9B each become U+FFFD, and the rest
    // of each sequence shows as plain text. The result is exactly 16 columns.
    render(0);
    EXPECT_EQ(row_text(0), "a\uFFFD]52;c;eA==\uFFFDb\uFFFD ");
}

TEST_F(ViewRender, ResetInsideTheTextKeepsTheRenderFlags) {
    face_in_window("text: \"a^[[0mb^[[1mc\"", 0, 0, 4, 1, 4, 1);
    // SGR 0 falls back to the attributes from the render flags, not to zero.
    render(ATTR_MASKED | RENDER_ESCAPES);
    EXPECT_EQ(row_text(0), "abc ");
    EXPECT_EQ(cell_at(1, 0).attrs, uint32_t(ATTR_MASKED));             // still masked after SGR 0
    EXPECT_EQ(cell_at(2, 0).attrs, uint32_t(ATTR_MASKED | ATTR_BOLD));  // and escapes still read
}

TEST_F(ViewRender, ApplySgr) {
    struct Case {
        CharCell before;
        uint32_t code;
        CharCell after;
    } cases[] = {
        {{0, 5, 6, ATTR_BOLD}, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, 3, {0, 0, 0, ATTR_ITALIC}},
        {{0, 0, 0, ATTR_ITALIC | ATTR_BOLD}, 23, {0, 0, 0, ATTR_BOLD}},
        {{0, 0, 0, ATTR_BOLD | ATTR_DIM | ATTR_BLINK}, 22, {0, 0, 0, ATTR_BLINK}},
        {{0, 0, 0, 0}, 8, {0, 0, 0, ATTR_HIDDEN}},
        {{0, 0, 0, 0}, 6, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, 37, {0, 0, basic_colour(7), 0}},
        {{0, 0, 0, 0}, 39, {0, 0, basic_colour(9), 0}},
        {{0, 0, 0, 0}, 44, {0, basic_colour(4), 0, 0}},
        {{0, 0, 0, 0}, 106, {0, palette_colour(14), 0, 0}},
        {{0, 0, 0, 0}, 107, {0, palette_colour(15), 0, 0}},
        {{0, 0, 0, 0}, 38, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, 58, {0, 0, 0, 0}},
    };
    // CharCell fields are codepoint, background, foreground and attrs. Codes 6, 38 and 58 leave
    // the cell as it was: 38 and 58 come with no following parameters here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CharCell cell = c.before;
        apply_sgr(cell, c.code);
        EXPECT_EQ(cell, c.after);
    }
}

TEST_F(ViewRender, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
    fresh_buffer(6, 1);
    put_char(0, 0, 0x4E2D, 2, 0, 0, 0);
    put_char(1, 0, 'x', 1, 0, 0, 0);  // over the right half
    EXPECT_EQ(row_text(0), " x    ");
    put_char(2, 0, 0x6587, 2, 0, 0, 0);
    put_char(2, 0, 'y', 1, 0, 0, 0);  // over the left half
    EXPECT_EQ(row_text(0), " xy   ");
    EXPECT_EQ(cell_at(3, 0).attrs & ATTR_CONTINUATION, 0u);
    put_char(4, 0, 0x6587, 2, 0, 0, 0);
    put_char(5, 0, 0x4E2D, 2, 0, 0, 0);  // would leave the buffer: not written
    EXPECT_EQ(row_text(0), " xy \u6587");
    // The cell is written directly, bypassing put_char, so the fill must replace the codepoint,
    // both colours and the attrs as well.
    buffer.row(0)[1] = CharCell{'q', 3, 4, ATTR_BOLD};
    fill_rect(1, 0, 4, 1, 7);  // over the lead: the continuation at 5 goes too
    EXPECT_EQ(cell_at(1, 0), (CharCell{' ', 7, 0, 0}));
    // Column 0 was already blank and column 5 lost its continuation with the lead at 4, so the
    // whole row reads blank.
    EXPECT_EQ(row_text(0), "      ");
    EXPECT_EQ(cell_at(5, 0).attrs, 0u);
}

TEST_F(ViewRender, ImageCellsAreDrawnRowByRowAndCut) {
    Widget* f = face_in_window("", -1, 1, 3, 2, 4, 3);
    f->image_width = 3;
    for (uint32_t cp : {'a', 'b', 'c', 'd', 'e', 'f'}) f->image.push_back(CharCell{cp, 1, 2, 0});
    render();
    // The image's column 0 falls at x -1 and is cut, so rows 1 and 2 show "bc" and "ef". Row 0
    // lies above the face.
    EXPECT_EQ(rows(), (Rows{"    ", "bc  ", "ef  "}));
    EXPECT_EQ(cell_at(0, 1), (CharCell{'b', 1, 2, 0}));
    f->image.resize(4);  // fewer cells than rows x width: only whole rows are read
    render();
    EXPECT_EQ(rows(), (Rows{"    ", "bc  ", "    "}));
}

TEST_F(ViewRender, RichTextDrawsItsCellRun) {
    Widget* f = face_in_window("type: 'rich-text text: \"xx\"", 0, 0, 4, 2, 4, 2);
    // The run replaces the face's text. The cell with codepoint 10 starts a new row and takes no
    // cell itself.
    f->run = {CharCell{'a', 1, 2, ATTR_BOLD}, CharCell{10, 0, 0, 0}, CharCell{'b', 0, 3, 0}};
    render(0);
    EXPECT_EQ(rows(), (Rows{"a   ", "b   "}));
    EXPECT_EQ(cell_at(0, 0), (CharCell{'a', 1, 2, ATTR_BOLD}));
    EXPECT_EQ(cell_at(0, 1).foreground, 3u);
}

TEST_F(ViewRender, ParaFlagsAndFontReaders) {
    struct Case {
        const char* para;
        uint32_t flags;
    } cases[] = {
        {"[align: 'left v-align: 'top wrap?: false]", 0},
        {"[align: 'center v-align: 'middle wrap?: true]", PARA_CENTER | PARA_MIDDLE | PARA_WRAP},
        {"[align: 'right v-align: 'bottom wrap?: none]", PARA_RIGHT | PARA_BOTTOM},
        {"[align: 'middle v-align: 'center]", 0},
        {"[align: 1 v-align: \"top\" wrap?: 1]", 0},
        {"[]", 0},
    };
    // Only words count: left, top and a false or none wrap? all give 0. Swapped words such as
    // 'middle for align, and values of other types, are ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.para);
        Cell para = run((std::string("make object! ") + c.para).c_str());
        EXPECT_EQ(para_flags(&para), c.flags);
    }
    run("fnt: make object! [color: 1.2.3 state: none]");
    Cell fnt = value_of("fnt");
    uint32_t rgb = 0;
    EXPECT_TRUE(font_color(&fnt, &rgb));
    // Red lands in the low byte: 1.2.3 gives 0x030201.
    EXPECT_EQ(rgb, 0x030201u);
    // The state facet is none, so there is no handle and the result is 0.
    EXPECT_EQ(font_handle(&fnt), 0u);
    handle::init_cell(facet_slot(&fnt, syms().state), 42, handle::FONT);
    EXPECT_EQ(font_handle(&fnt), 42u);
    free_font(&fnt);
    EXPECT_EQ(cell::type(facet(&fnt, syms().state)), uint32_t(T_NONE));
    run("fnt/color: none");
    // With color set to none, font_color reports no colour.
    EXPECT_FALSE(font_color(&fnt, &rgb));
}

TEST_F(ViewRender, ParaChangeMarksTheStateFlags) {
    run("f1: make face [type: 'text state: [none 5]] f2: make face [type: \"text\" state: [none 5]] "
        "f3: make face [type: 'text state: [none none]]");
    for (const char* name : {"f1", "f2", "f3"}) {
        Cell f = value_of(name);
        view::update_para(&f);
    }
    // Only f1 changes: its type is a word and its second state slot a number, so 0x40000 is ORed
    // in. f2's type is a string and f3's slot is none, so both are left as they were.
    EXPECT_EQ(natives_cases::eval_molded("pick f1/state 2"), std::to_string(5 | 0x40000));
    EXPECT_EQ(natives_cases::eval_molded("pick f2/state 2"), "5");
    EXPECT_EQ(natives_cases::eval_molded("pick f3/state 2"), "none");
}

}  // namespace
}  // namespace zel
