// A field's editing at its caret and a text-list's line under a row: the
// caret is measured from the text the field is made with, and found again
// when the text changed behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/string.h"
#include "view/widgets.h"
#include "view_support.h"

namespace zel {
namespace {

using namespace view;
using natives_cases::run;
using view_support::value_of;

// make builds face f from the spec, creates its view with OS_make_view and queues the widget's id
// on view_support::made. Because every call reuses the name f, each case in a loop gets a fresh
// widget.
struct ViewWidgets : view_support::ViewTest {
    Widget* make(const std::string& spec) {
        run(("f: make face [" + spec + "]").c_str());
        Cell face = value_of("f");
        Widget* w = widget_at(view::OS_make_view(&face, 0));
        view_support::made.push_back(w->id);
        return w;
    }
    // The face's text facet is re-encoded to UTF-8 one code point at a time, so results can be
    // compared with byte literals such as the three-byte wide character.
    static std::string text(Widget* w) {
        Text t = text_of(facet(&w->face, syms().text));
        std::string out;
        for (uint32_t i = 0; i < t.length; i++) {
            uint8_t bytes[4];
            // encode_char writes up to four bytes into bytes and answers how many, and that many
            // are appended.
            out.append(reinterpret_cast<const char*>(bytes), utf8::encode_char(t.at(i), bytes));
        }
        return out;
    }
};

// These are key codes in the form field_key takes them: 8 is backspace, the arrows are negative
// codes, and WIDE is a character that takes two cells.
constexpr int32_t BACKSPACE = 8, LEFT = -23, RIGHT = -22, WIDE = 0x4E2D;

// Each field is 6 cells wide. index counts characters before the caret and column counts cells.
// Typing into "abcde" takes 'f' (column 6) and refuses 'g'. WIDE after "abcde" is refused because
// 5 + 2 > 6, but after "abcd" it fits at column 6, and the 'x' after it is refused. A text of none
// starts empty. Codes 9, 13, 10 and 1 change nothing. Backspace after the wide character removes
// it whole, taking the column from 3 to 1.
TEST_F(ViewWidgets, FieldKeysEditAtTheCaret) {
    struct Case {
        const char* text;
        std::vector<int32_t> keys;
        const char* result;
        int32_t index, column;
    } cases[] = {
        {"\"abc\"", {BACKSPACE}, "ab", 2, 2},
        {"\"\"", {'x', 'y'}, "xy", 2, 2},
        {"none", {'x'}, "x", 1, 1},
        {"\"abcde\"", {'f', 'g'}, "abcdef", 6, 6},
        {"\"abcde\"", {WIDE}, "abcde", 5, 5},
        {"\"abcd\"", {WIDE, 'x'}, "abcd\xE4\xB8\xAD", 5, 6},
        {"\"abc\"", {LEFT, LEFT, 'X'}, "aXbc", 2, 2},
        {"\"abc\"", {LEFT, LEFT, LEFT, LEFT, RIGHT}, "abc", 1, 1},
        {"\"\"", {BACKSPACE, LEFT, RIGHT}, "", 0, 0},
        {"\"ab\"", {9, 13, 10, 1}, "ab", 2, 2},
        {"\"a\xE4\xB8\xAD\"", {BACKSPACE}, "a", 1, 1},
    };
    for (const Case& c : cases) {
        Widget* w = make(std::string("type: 'field size: 6x1 text: ") + c.text);
        for (int32_t key : c.keys) view::field_key(w, key);
        EXPECT_EQ(text(w), c.result) << c.text;
        EXPECT_EQ(w->edit.index, c.index) << c.text;
        EXPECT_EQ(w->edit.column, c.column) << c.text;
    }
}

// The caret starts at the end of the text it was made with, index 6. The text is then cut to
// nothing behind the widget's back. The next key finds the caret again inside the shorter text, so
// 'q' lands at index 0 and leaves index and column at 1.
TEST_F(ViewWidgets, FieldCaretFollowsTextCutBehindIt) {
    Widget* w = make("type: 'field size: 6x1 text: \"abcdef\"");
    EXPECT_EQ(w->edit.index, 6);
    string::remove_at(facet(&w->face, syms().text), 0, 6);
    view::field_key(w, 'q');
    EXPECT_EQ(text(w), "q");
    EXPECT_EQ(w->edit.index, 1);
    EXPECT_EQ(w->edit.column, 1);
}

// In "a中b", a takes cell 0, the wide character cells 1 and 2, and b cell 3. A click on cell 2, the
// second half of the wide character, lands before it (index 1, column 1). A click on cell 3 lands
// before b (index 2, column 3). A click past the end gives the end, index 3 and column 4, and a
// negative x gives 0.
TEST_F(ViewWidgets, FieldClickPlacesTheCaret) {
    Widget* w = make("type: 'field size: 6x1 text: \"a\xE4\xB8\xAD" "b\"");
    for (auto [x, index, column] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
             {0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 2, 3}, {9, 3, 4}, {-1, 0, 0}}) {
        view::field_click(w, x);
        EXPECT_EQ(w->edit.index, index) << x;
        EXPECT_EQ(w->edit.column, column) << x;
    }
}

// The list shows 5 rows of 3 items. text_list_line answers a 1-based line, top + y + 1, capped at
// the data length. For example, top 0 and y 4 give 5, capped to 3, and top 2 and y 3 give 6, also
// capped to 3. With data set to none it answers 0.
TEST_F(ViewWidgets, TextListLineIsClampedToItsData) {
    Widget* w = make("type: 'text-list size: 6x5 data: [\"a\" \"b\" \"c\"]");
    for (auto [top, y, line] : std::vector<std::tuple<uint32_t, int32_t, int32_t>>{
             {0, 0, 1}, {0, 2, 3}, {0, 4, 3}, {1, 0, 2}, {2, 3, 3}}) {
        w->data = top;
        EXPECT_EQ(view::text_list_line(w, y), line) << top << " " << y;
    }
    run("f/data: none");
    EXPECT_EQ(view::text_list_line(w, 0), 0);
}

// A base whose options pair `caret` with a face anchors that face's caret:
// the face shows the cursor, where the anchor is drawn while it has the
// focus; options of odd length name no anchor.
TEST_F(ViewWidgets, BaseIsTheCaretAnchorOfTheFaceItNames) {
    run("t: make face [type: 'text size: 4x1]");
    WidgetId target_id = view_support::link("t", 0, 0, 0, 4, 1)->id;
    // The options block pairs 'caret with the face t. The same words followed by a trailing 'x
    // give odd length, so that base sets no anchor flag.
    Widget* anchor = make("type: 'base size: 1x1 options: reduce ['caret t]");
    Widget* odd = make("type: 'base size: 1x1 options: reduce ['caret t 'x]");
    EXPECT_TRUE(is_flag(anchor, WF_CARET_ANCHOR));
    EXPECT_FALSE(is_flag(odd, WF_CARET_ANCHOR));
    Widget* target = widget_at(target_id);
    EXPECT_TRUE(is_flag(target, WF_CARET));
    // -1 in both caret coordinates marks that no render placed the caret, and it is set again at
    // the end so later tests start from it.
    screen.caret_x = screen.caret_y = -1;
    // Rendering the anchor at 4,2 places the caret there only while the face it names has
    // WF_FOCUSED.
    anchor->render(anchor, 4, 2);
    EXPECT_EQ(screen.caret_x, -1);
    target->flags |= WF_FOCUSED;
    anchor->render(anchor, 4, 2);
    EXPECT_EQ(screen.caret_x, 4);
    EXPECT_EQ(screen.caret_y, 2);
    target->flags &= ~WF_FOCUSED;
    screen.caret_x = screen.caret_y = -1;
}

}  // namespace
}  // namespace zel
