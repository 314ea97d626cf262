// The view's input: bytes as a terminal or a pipe sends them, decoded into
// the events the routing gets. Each case is fed whole and cut at every
// place; a frame that brings no bytes ends what is pending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "view/input.h"
#include "view/paint.h"

using namespace zel;
using namespace zel::view;

namespace {

// An event as text, so a table reads as what the routing sees.
std::string show(const Event& e) {
    std::string s;
    switch (e.type) {
    case EV_KEY: s = "key " + std::to_string(e.key); break;
    case EV_WHEEL: s = "wheel " + std::to_string(e.wheel); break;
    case EV_OVER: s = "over"; break;
    default: s = "button " + std::to_string(e.type);
    }
    if (e.type != EV_KEY) s += " " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y));
    if (e.flags & EF_SPECIAL) s += " special";
    if (e.flags & EF_DOWN) s += " down";
    if (e.flags & EF_CONTROL) s += " control";
    if (e.flags & EF_SHIFT) s += " shift";
    if (e.flags & EF_ALT) s += " alt";
    return s;
}

std::vector<std::string> seen;
void record(const Event& e) { seen.push_back(show(e)); }

// Feeds the parts one frame each, then one frame with no bytes.
std::vector<std::string> frames(const std::vector<std::string>& parts) {
    seen.clear();
    clear_input();
    route = record;
    for (const std::string& p : parts) {
        append_input(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        decode_input();
    }
    decode_input();
    route = nullptr;
    return seen;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> events;
};

const Case CASES[] = {
    {"characters", "a\xc3\xa9", {"key 97", "key 233"}},
    {"Enter is 13, from a terminal or a pipe", "\r\n", {"key 13", "key 13"}},
    {"Tab; Backspace as 127 or 8 is 127", "\t\x7f\x08", {"key 9", "key 127", "key 127"}},
    {"arrows are special keys", "\x1b[A\x1bOD", {"key -20 special", "key -23 special"}},
    {"a modified arrow keeps its modifiers", "\x1b[1;5C\x1b[1;2B", {"key -22 special control", "key -21 special shift"}},
    {"Shift+Tab is Tab with shift", "\x1b[Z", {"key 9 shift"}},
    {"function and editing keys", "\x1bOP\x1b[24~\x1b[3~", {"key -31 special", "key -42 special", "key -27 special"}},
    {"a lone ESC is Escape", "\x1b", {"key 27"}},
    {"ESC and a character is the character with alt", "\x1b" "a\r", {"key 97 alt", "key 13"}},
    {"ESC ESC is Escape, then what follows", "\x1b\x1b" "b", {"key 27", "key 98 alt"}},
    {"ESC [ alone waits for the rest", "\x1b[", {}},
    {"ESC ] alone waits for the rest", "\x1b]", {}},
    {"an OSC ended by BEL, then a key", "\x1b]11;rgb:0000/0000/0000\x07x", {"key 120"}},
    {"an OSC ended by ESC \\, then a key", "\x1b]0;title\x1b\\y", {"key 121"}},
    {"a DCS ended by ST, then a key", "\x1bP1$r0m\x9cz", {"key 122"}},
    {"an OSC of any length is skipped whole", "\x1b]" + std::string(300, 'q') + "\x07k", {"key 107"}},
    {"an unterminated OSC ends with the input", "\x1b]52;c;abc", {}},
    {"invalid UTF-8 is U+FFFD and decoding goes on; a character cut at the end waits", "\xff" "a\xc3(\xe2\x82",
     {"key 65533", "key 97", "key 65533", "key 40"}},
    {"SGR mouse press and release of the left button", "\x1b[<0;5;3M\x1b[<0;5;3m", {"button 1 4,2", "button 2 4,2"}},
    {"middle and right buttons", "\x1b[<1;1;1M\x1b[<2;1;1m", {"button 3 0,0", "button 6 0,0"}},
    {"modifier bits of a press", "\x1b[<28;2;2M", {"button 1 1,1 control shift alt"}},
    {"the wheel", "\x1b[<64;3;4M\x1b[<65;3;4M", {"wheel 1 2,3", "wheel -1 2,3"}},
    {"motion is coalesced to the last report", "\x1b[<35;1;1M\x1b[<35;2;1M\x1b[<35;9;7M", {"over 8,6"}},
    {"a drag is motion with the button down", "\x1b[<32;4;4M", {"over 3,3 down"}},
    {"motion before a key goes first", "\x1b[<35;2;2Mq", {"over 1,1", "key 113"}},
    {"a mouse report of another length is dropped", "\x1b[<0;5M\x1b[<0;1;2;3M.", {"key 46"}},
    {"a cursor position report is no key", "\x1b[12;5R", {}},
    {"an unknown reply is no key", "\x1b[?1;2c\x1b[>0;95;0c!", {"key 33"}},
    {"a control byte breaks a sequence", "\x1b[1\x01", {"key 1"}},
};

TEST(ViewInputTest, BytesDecodeWholeAndCut) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frames({c.bytes}), c.events);
        // Cut once anywhere, the parts read in two frames that follow each
        // other: what the first leaves unfinished waits for the second.
        // Motion is coalesced per frame, so that case is read whole only.
        if (c.name == std::string("motion is coalesced to the last report")) continue;
        for (size_t cut = 1; cut < c.bytes.size(); cut++)
            EXPECT_EQ(frames({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.events) << "cut at " << cut;
    }
}

TEST(ViewInputTest, ASequenceWaitsAcrossFramesWithoutBytes) {
    // An empty part is a frame that read nothing; the area starts at the top.
    screen.origin_row = screen.origin_col = 0;
    const Case split[] = {
        {"an SGR mouse report", "\x1b[<0;|5;3M", {"button 1 4,2"}},
        {"a UTF-8 character", "\xe2\x82|\xac", {"key 8364"}},
        {"an arrow", "\x1b[|A", {"key -20 special"}},
        {"an OSC", "\x1b]0;ti|tle\x07k", {"key 107"}},
        {"an OSC at its ESC \\", "\x1b]0;title\x1b|\\k", {"key 107"}},
    };
    for (const Case& c : split) {
        SCOPED_TRACE(c.name);
        size_t bar = c.bytes.find('|');
        EXPECT_EQ(frames({c.bytes.substr(0, bar), "", "", c.bytes.substr(bar + 1)}), c.events);
    }
}

TEST(ViewInputTest, AnEscapeAtAFramesEndWaitsOneFrame) {
    // ESC, then "a" in the same frame's next read: Alt+a; with a frame of
    // nothing between, Escape and a.
    EXPECT_EQ(frames({"\x1b", "a"}), (std::vector<std::string>{"key 97 alt"}));
    seen.clear();
    clear_input();
    route = record;
    append_input(reinterpret_cast<const uint8_t*>("\x1b"), 1);
    decode_input();
    decode_input();
    append_input(reinterpret_cast<const uint8_t*>("a"), 1);
    decode_input();
    route = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"key 27", "key 97"}));
}

TEST(ViewInputTest, CursorReportsPlaceTheArea) {
    frames({"\x1b[12;5R"});
    EXPECT_EQ(screen.origin_row, 11);
    EXPECT_EQ(screen.origin_col, 4);
    seen.clear();
    route = record;
    append_input(reinterpret_cast<const uint8_t*>("\x1b[<0;3;14M"), 10);
    decode_input();
    route = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"button 1 2,2"}));
    screen.origin_row = screen.origin_col = 0;
}

}  // namespace
