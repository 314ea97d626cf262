// The lexer: tables of source text and the values, types, events or syntax
// errors it gives. Values are shown in a compact notation of this file
// (show), so that the tables do not depend on how each datatype molds.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/datatype.h"
#include "core/dispatch.h"
#include "core/exits.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/support.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/error.h"
#include "datatypes/pair.h"
#include "io/lexer.h"
#include "kernel/number_scan.h"
#include "kernel/collector.h"
#include "kernel/memory.h"
#include "kernel/temp_roots.h"
#include "kernel/unicode.h"
#include "test_support.h"

namespace zel {
namespace {

using lexer::Mode;
using lexer::Request;

// ---- showing values ----------------------------------------------------------

std::string utf8_of(const Cell* v) {
    // Walks the series from the cell's index to its tail in steps of the unit width (1, 2 or 4
    // bytes per character) and re-encodes each character as UTF-8. The index counts characters, so
    // it is multiplied by the unit to get a byte offset.
    SeriesBuffer* b = node::buffer(cell::series_node(v));
    uint32_t unit = series::unit(b);
    std::string out;
    for (uint8_t* p = series::raw_bytes(b) + size_t(cell::series_index(v)) * unit; p < series::tail_ptr(b); p += unit) {
        uint8_t buf[4];
        out.append(reinterpret_cast<char*>(buf), utf8::encode_char(string::get_char(p, unit), buf));
    }
    return out;
}

// Forward declaration, since show and show_cells call each other for nested blocks and paths.
std::string show(const Cell* v, bool lines = false);

// Joins every cell of the series with separator. It starts at position 0, not at the cell's series
// index.
std::string show_cells(const Cell* v, const char* separator, bool lines) {
    SeriesBuffer* b = node::buffer(cell::series_node(v));
    std::string out;
    for (uint32_t i = 0; i < series::length(b); i++) {
        if (i) out += separator;
        out += show(series::cells(b) + i, lines);
    }
    return out;
}

std::string show(const Cell* v, bool lines) {
    // The "|" mark appears only when lines is asked for and the cell carries HDR_NEW_LINE.
    std::string flag = lines && (v->header & HDR_NEW_LINE) ? "|" : "";
    uint32_t t = cell::type(v);
    // Only the word-like types from T_WORD through T_ISSUE carry a symbol. This relies on those
    // type numbers being contiguous.
    std::string name = t >= T_WORD && t <= T_ISSUE ? symbol::get_cstr(cell::word_symbol(v)) : "";
    char text[64];
    switch (t) {
    case T_BLOCK: return flag + "[" + show_cells(v, " ", lines) + "]";
    case T_PAREN: return flag + "(" + show_cells(v, " ", lines) + ")";
    case T_PATH: return flag + show_cells(v, "/", lines);
    case T_SET_PATH: return flag + show_cells(v, "/", lines) + ":";
    case T_GET_PATH: return flag + ":" + show_cells(v, "/", lines);
    case T_LIT_PATH: return flag + "'" + show_cells(v, "/", lines);
    case T_WORD: return flag + name;
    case T_SET_WORD: return flag + name + ":";
    case T_GET_WORD: return flag + ":" + name;
    case T_LIT_WORD: return flag + "'" + name;
    case T_REFINEMENT: return flag + "/" + name;
    case T_ISSUE: return flag + "#" + name;
    case T_INTEGER: return flag + std::to_string(cell::get_int(v));
    case T_FLOAT: {
        // std::to_chars without a format gives the shortest text that reads back to the same
        // double: 1000.0 shows as "f1000" and 0.0015 as "f0.0015".
        auto r = std::to_chars(text, text + sizeof text, cell::get_float(v));
        return flag + "f" + std::string(text, r.ptr);
    }
    case T_TIME: {
        // Times hold seconds as a float, so 12:30 shows as t45000, because 12*3600 + 30*60 =
        // 45000.
        auto r = std::to_chars(text, text + sizeof text, cell::get_float(v));
        return flag + "t" + std::string(text, r.ptr);
    }
    // Characters show as c plus the code point in hexadecimal, so 'a' is c61.
    case T_CHAR: std::snprintf(text, sizeof text, "c%X", cell::get_char(v)); return flag + text;
    case T_STRING: return flag + "\"" + utf8_of(v) + "\"";
    case T_FILE: return flag + "%" + utf8_of(v);
    case T_URL: return flag + "url:" + utf8_of(v);
    case T_EMAIL: return flag + "email:" + utf8_of(v);
    case T_TAG: return flag + "<" + utf8_of(v) + ">";
    case T_REF: return flag + "@" + utf8_of(v);
    case T_BINARY: {
        std::string out = "#{";
        SeriesBuffer* b = node::buffer(cell::series_node(v));
        // Binary bytes are shown from the head of the buffer, not from the cell's index.
        for (uint8_t* p = series::raw_bytes(b); p < series::tail_ptr(b); p++) {
            std::snprintf(text, sizeof text, "%02X", *p);
            out += text;
        }
        return flag + out + "}";
    }
    case T_LOGIC: return flag + (cell::get_logic(v) ? "true" : "false");
    case T_NONE: return flag + "none";
    case T_UNSET: return flag + "unset";
    case T_DATATYPE: return flag + types::name(cell::datatype_id(v)).name;
    // Types without a notation here show as "?" followed by the type number.
    default: return flag + "?" + std::to_string(cell::type(v));
    }
}

// ---- scanning with errors caught ---------------------------------------------

std::string arg_text(const Cell* a) {
    // Error arguments that are strings appear without quotes and datatypes appear by name, so
    // messages read "integer!" rather than a molded form.
    switch (cell::type(a)) {
    case T_STRING: return utf8_of(a);
    case T_DATATYPE: return types::name(cell::datatype_id(a)).name;
    default: return show(a);
    }
}

// The values of the text, space-separated, or "error <id> <args>".
struct Outcome {
    std::string text;
    lexer::Result result;
};

// Saves the top, base and call-frame registers, enters a try frame so that a syntax error thrown
// by scan is caught, and pushes a none slot for the output. It restores all three registers at the
// end, dropping the error, the frame and the slot together.
Outcome lex(const std::string& src, Request r = Request{}, bool lines = false) {
    Cell* top = stack::reg.top;
    Cell* base = stack::reg.base;
    stack::Frame* frames = stack::reg.call_top;
    Cell try_word = word::intern("try");
    stack::enter_try(&try_word);
    Cell* out = stack::push(&statics::none_cell);
    Outcome o{"", {0, 0}};
    // catch_error returns true when scan threw. The error cell is then on the stack top.
    if (exits::catch_error([&] {
            o.result = lexer::scan(out, reinterpret_cast<const uint8_t*>(src.data()), uint32_t(src.size()), r);
        })) {
        const Cell* err = stack::top();
        o.text = std::string("error ") + symbol::get_cstr(error::id_symbol(err));
        for (uint32_t f = error::FIELD_ARG1; f <= error::FIELD_ARG3; f++) {
            const Cell* a = error::field(err, f);
            if (cell::type(a) != T_NONE) o.text += " " + arg_text(a);
        }
    } else if (cell::type(out) == T_BLOCK) {
        o.text = show_cells(out, " ", lines);
    } else {
        o.text = show(out);
    }
    stack::reg.top = top;
    stack::reg.base = base;
    stack::reg.call_top = frames;
    return o;
}

struct Case {
    const char* source;
    const char* expected;
};

void check_table(const std::vector<Case>& cases) {
    // Each source is scanned in the default mode, and the compact text of its values or its error
    // must match exactly.
    for (const Case& c : cases) EXPECT_EQ(lex(c.source).text, c.expected) << "source: " << c.source;
}

// ---- values ------------------------------------------------------------------

TEST(LexerTest, LoadsEveryKindOfToken) {
    // The hex form ends in h and wraps at 32 bits, so FFFFFFFFh reads as -1. Exponents beyond the
    // double range saturate to infinity or zero. Construction syntax #(...) yields logic, none,
    // unset and datatype values.
    check_table({
        {"", ""},
        {"  \t\r\n ", ""},
        {"a b", "a b"},
        {"a: :b 'c", "a: :b 'c"},
        {"/ // /a", "/ // /a"},
        {"'/ :/", "'/ :/"},
        {"+ - < << <= >", "+ - < << <= >"},
        {"% %:", "% %:"},
        {"#a #abc", "#a #abc"},
        {"\"abc\" \"\"", "\"abc\" \"\""},
        {"{a{b}c} {}", "\"a{b}c\" \"\""},
        {"{line\nbreak}", "\"line\nbreak\""},
        {"#\"a\" #\"^\"\" #\"^(tab)\" #\"^(1F600)\"", "c61 c22 c9 c1F600"},
        {"%file.txt %\"a b\" %a%20b", "%file.txt %a b %a b"},
        {"http://a.b/c?d=1 http://a/%41", "url:http://a.b/c?d=1 url:http://a/A"},
        {"a@b.c", "email:a@b.c"},
        {"@ref", "@ref"},
        {"<a> <a b=\"c>\">", "<a> <a b=\"c>\">"},
        {"#{0102FF} #{} 2#{00000001 11111111} 64#{AQL/}", "#{0102FF} #{} #{01FF} #{0102FF}"},
        {"64#{AQ==} 64#{AQI=}", "#{01} #{0102}"},
        {"#{01 ; comment\n 02}", "#{0102}"},
        {"0 1 -1 +7 007", "0 1 -1 7 7"},
        {"1.5 .5 1. 1e3 1.5E-3 -0.0", "f1.5 f0.5 f1 f1000 f0.0015 f-0"},
        {"1.#INF -1.#inf", "finf f-inf"},
        {"1e400 -2e308 1e-400", "finf f-inf f0"},  // saturated, never a syntax error
        {"FFh 0Ah FFFFFFFFh", "255 10 -1"},
        {"12:30 -0:30 1:02:03.5", "t45000 t-1800 t3723.5"},
        {"[] [a [b]] (c) [(d)]", "[] [a [b]] (c) [(d)]"},
        {"#(true) #(none) #(FALSE) #(unset) #(integer!)", "true none false unset integer!"},
        {"a ; comment\nb", "a b"},
    });
}

TEST(LexerTest, ReadsPaths) {
    // A trailing slash, or a colon inside a path, makes the whole path invalid, and the error
    // quotes all of it.
    check_table({
        {"a/b", "a/b"},
        {"a/b/c d", "a/b/c d"},
        {"a/b: 1", "a/b: 1"},
        {":a/b 'a/b", ":a/b 'a/b"},
        {"a/1/\"s\"", "a/1/\"s\""},
        {"a/(b)/c", "a/(b)/c"},
        {"[a/b]", "[a/b]"},
        {"(a/b)", "(a/b)"},
        {"a/:b", "a/:b"},
        {"a/b/", "error invalid (line 1) path! a/b/"},
        {"a/b:c", "error invalid (line 1) path! a/b:c"},
    });
}

// The edge cases of integers: apostrophes, the 32-bit range and its lowest
// value, and more than ten digits.
TEST(LexerTest, IntegersBecomeFloatsBeyondThirtyTwoBits) {
    // Values above INT32_MAX or below INT32_MIN become floats, while INT32_MIN itself stays an
    // integer. Eleven digits give a float even when the value is small. A doubled apostrophe is an
    // error.
    check_table({
        {"1'000", "1000"},
        {"1'000'000", "1000000"},
        {"2147483647", "2147483647"},
        {"2147483648", "f2147483648"},
        {"-2147483648", "-2147483648"},
        {"-2147483649", "f-2147483649"},
        {"00000000001", "f1"},
        {"1''0", "error invalid (line 1) integer! 1''0"},
    });
}

TEST(LexerTest, RawStringsEndAtTheFirstMatchingBrace) {
    // A raw string opened with n percent signs closes only at a brace followed by n percent signs,
    // so "}%" inside %%{...}%% is text. Inside a raw string, ^ is not an escape. A percent sign
    // left over after the close, or a missing close, makes it invalid.
    check_table({
        {"%{a}%", "\"a\""},
        {"%%{a}%b}%%", "\"a}%b\""},
        {"%%{a}% }%%", "\"a}% \""},
        {"%{a^b\"}%", "\"a^b\"\""},
        {"%{a}%%", "error invalid (line 1) string! %{a}%%"},
        {"%%{a", "error invalid (line 1) string! %%{a"},
    });
}

TEST(LexerTest, StringsDecodeEscapes) {
    // Caret escapes cover single characters (^" ^- ^/ ^^ ^~ ^@), control letters (^a is 1), hex
    // code points, and names in ^( ). An unknown name, a code point above 10FFFF or malformed
    // UTF-8 makes the string invalid. The error text shows a bad byte as U+FFFD.
    check_table({
        {"\"^\"^-^/^^^{^}^~\" #\"^@\"", "\"\"\t\n^{}\x7F\" c0"},
        {"\"^a^Z^[\"", "\"\x01\x1A\x1B\""},
        {"\"^(41)^(line)^(TAB)^(esc)\"", "\"A\n\t\x1B\""},
        {"\"^(1F600)\"", "\"\xF0\x9F\x98\x80\""},
        {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
        {"\"^(zz)\"", "error invalid (line 1) string! \"^(zz)\""},
        {"\"^(110000)\"", "error invalid (line 1) string! \"^(110000)\""},
        {"\"a\xC0\"", "error invalid (line 1) string! \"a\xEF\xBF\xBD\""},
    });
}

// The narrowest unit that holds every character.
TEST(LexerTest, StringUnitsFitTheirWidestCharacter) {
    // unit is the bytes per character the loaded string uses: 1 up to FF, 2 up to FFFF, 4 above,
    // judged by the widest character. So E9 still fits in 1 byte, 100 needs 2 and 1F600 needs 4.
    struct UnitCase {
        const char* source;
        uint32_t unit;
    };
    for (const UnitCase& c : std::vector<UnitCase>{{"\"abc\"", 1}, {"\"^(E9)\"", 1}, {"\"^(100)\"", 2},
                                                   {"\"\xE2\x82\xAC\"", 2}, {"\"^(1F600)\"", 4}, {"{a^(10000)}", 4}}) {
        Cell out;
        temp_roots::Hold hold(&out);
        lexer::scan(&out, reinterpret_cast<const uint8_t*>(c.source), uint32_t(std::strlen(c.source)), Request{});
        // scan leaves a block in out. Its first cell is the string whose unit is checked.
        const Cell* s = series::cells(node::buffer(cell::series_node(&out)));
        EXPECT_EQ(series::unit(node::buffer(cell::series_node(s))), c.unit) << c.source;
    }
}

TEST(LexerTest, UnicodeSpacesSeparateWords) {
    // Multi-byte space characters separate tokens just as an ASCII space does, even at the start,
    // alone or before a set-word. A non-ASCII letter stays inside its word, and invalid bytes make
    // the word invalid.
    check_table({
        {"a\xC2\xA0" "b", "a b"},
        {"a\xE3\x80\x80" "b", "a b"},
        {"\xC2\xA0\xE2\x80\x8B" "a", "a"},
        {"\xC2\xA0", ""},
        {"a\xC2\xA0" "b:", "a b:"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xEB\xEB", "error invalid (line 1) word! a\xEF\xBF\xBD\xEF\xBF\xBD"},
    });
}

// ---- errors ------------------------------------------------------------------

TEST(LexerTest, SyntaxErrorsNameTypeLineAndText) {
    // Each error gives its id, the line, and for invalid tokens the datatype and the token text. A
    // missing closer names the delimiter expected and the text of the block left open. A stray
    // closer names its opening delimiter and itself.
    check_table({
        {"[1 2", "error missing (line 1) ] [1 2"},
        {"1 2]", "error missing (line 1) [ ]"},
        {"(1\n2", "error missing (line 2) ) (1"},
        {"[1 2)", "error missing (line 1) ( )"},
        {"a\n\"bc\nd", "error invalid (line 2) string! \"bc"},
        {"a\n\nb \xC0", "error bad-char (line 3) \xEF\xBF\xBD"},
        {"}", "error bad-char (line 1) }"},
        {"a\xC0", "error invalid (line 1) word! a\xEF\xBF\xBD"},
        {"'a:", "error invalid (line 1) lit-word! 'a:"},
        {":a:", "error invalid (line 1) word! :a:"},
        {"1.2.256", "error invalid (line 1) tuple! 1.2.256"},
        {"1x2.5", "error invalid (line 1) pair! 1x2.5"},
        {"1''%", "error invalid (line 1) percent! 1''%"},
        {"1-Jan-20000", "error invalid (line 1) date! 1-Jan-20000"},
        {"$1.123456", "error invalid (line 1) money! $1.123456"},
        {"#[a 1 b]", "error invalid (line 1) map! #[a 1 b]"},
        {"#[[k] 1]", "error invalid (line 1) map! #[[k] 1]"},
        {"(1, 2 3)", "error invalid (line 1) point2D! (1, 2 3)"},
        {"1,5", "error invalid (line 1) point2D! ,5"},
        {"#(foo)", "error malconstruct (line 1) #(foo)"},
        {"#(true", "error bad-char (line 1) #(true"},
        {"1e", "error invalid (line 1) float! 1e"},
        {"1.#FOO", "error invalid (line 1) float! 1.#FOO"},
        {"1h", "error invalid (line 1) integer! 1h"},
        {"Ah", "error invalid (line 1) word! Ah"},
        {"123456789h", "error invalid (line 1) integer! 123456789h"},
        {"#", "error invalid (line 1) issue! #"},
        {"#\"ab\"", "error invalid (line 1) char! #\"ab\""},
        {"#{0}", "error invalid (line 1) binary! #{0}"},
        {"3#{01}", "error invalid (line 1) binary! 3#{01}"},
        {"2#{0101}", "error invalid (line 1) binary! 2#{0101}"},
        {"64#{A===}", "error invalid (line 1) binary! 64#{A===}"},
        {"1:60:00 1:00:60", "error invalid (line 1) time! 1:00:60"},
        {"{a{b}", "error invalid (line 1) string! {a{b}"},
        {"x {\nab", "error invalid (line 2) string! {"},
        {":http://a", "error invalid (line 1) get-word! :http://a"},
    });
}

// A NUL byte shares the end-of-input column of the tables; before the end
// it is a bad character, so no text after it is dropped unread.
TEST(LexerTest, ANulByteBeforeTheEndIsABadCharacter) {
    for (const std::string& source : {std::string("1\0" "2", 3), std::string("1 \0", 3), std::string("a\0", 2),
                                      std::string("; c\0x\n1", 7), std::string("\0", 1)})
        EXPECT_EQ(lex(source).text.rfind("error bad-char (line 1)", 0), 0u) << lex(source).text;
    // The same digits with no NUL load normally, so the error comes from the NUL alone.
    EXPECT_EQ(lex("1 2").text, "1 2");
}

// ---- the modes ---------------------------------------------------------------

TEST(LexerTest, OneValueModeStopsAfterTheFirstValue) {
    // MODE_ONE loads only the first value. consumed counts the bytes up to that value's end,
    // including leading spaces and comments: "  [1 2] 3" gives 2 + 5 = 7. A path reports T_WORD as
    // its type.
    Request one;
    one.mode = lexer::MODE_ONE;
    struct ModeCase {
        const char* source;
        const char* values;
        uint32_t type, consumed;
    };
    for (const ModeCase& c : std::vector<ModeCase>{{"", "", 0, 0},
                                                   {"a b", "a", T_WORD, 1},
                                                   {"  [1 2] 3", "[1 2]", T_BLOCK, 7},
                                                   {"a/b c", "a/b", T_WORD, 3},
                                                   {"; c\n{x} y", "\"x\"", T_STRING, 7},
                                                   {"1x2 3", "?37", T_PAIR, 3}}) {
        Outcome o = lex(c.source, one);
        EXPECT_EQ(o.text, c.values) << c.source;
        EXPECT_EQ(o.result.type, c.type) << c.source;
        EXPECT_EQ(o.result.consumed, c.consumed) << c.source;
    }
}

TEST(LexerTest, ScanModeTypesTokensWithoutLoading) {
    // MODE_SCAN reports only the type of the first token and loads no value, so the text stays
    // empty. MODE_PRESCAN reports set-words and get-words as word!, and an 11-digit number as
    // integer! where the full scan gives float!.
    Request scan;
    scan.mode = lexer::MODE_SCAN;
    Request prescan;
    prescan.mode = lexer::MODE_PRESCAN;
    struct TypeCase {
        const char* source;
        uint32_t scanned, prescanned;
    };
    for (const TypeCase& c : std::vector<TypeCase>{{"a:", T_SET_WORD, T_WORD},
                                                   {":a", T_GET_WORD, T_WORD},
                                                   {"1.2.3", T_TUPLE, T_TUPLE},
                                                   {"1-Jan-2000", T_DATE, T_DATE},
                                                   {"$1", T_MONEY, T_MONEY},
                                                   {"[1 2", T_ERROR, T_ERROR},
                                                   {"\"abc", T_ERROR, T_ERROR},
                                                   {"{abc", T_ERROR, T_ERROR},
                                                   {"1 2", T_INTEGER, T_INTEGER},
                                                   {"99999999999", T_FLOAT, T_INTEGER},
                                                   {"[a b]", T_BLOCK, T_BLOCK},
                                                   {"x\xC0", T_ERROR, T_ERROR}}) {
        Outcome s = lex(c.source, scan);
        EXPECT_EQ(s.text, "") << c.source;
        EXPECT_EQ(s.result.type, c.scanned) << c.source;
        EXPECT_EQ(lex(c.source, prescan).result.type, c.prescanned) << c.source;
    }
}

// The type a token stopped in a state was becoming: unfinished input.
TEST(LexerTest, UnfinishedStatesKnowTheirType) {
    struct StateCase {
        uint32_t state, type;
    };
    // Each scanner state number is paired with the type lexer::state_type must return for input
    // cut off in that state. A type of 0 stands for none.
    for (const StateCase& c : std::vector<StateCase>{{0, 0}, {1, 0}, {2, T_STRING}, {4, T_STRING}, {7, T_FILE},
                                                     {10, T_STRING}, {14, T_REFINEMENT}, {17, T_BINARY},
                                                     {19, T_CHAR}, {23, T_INTEGER}, {25, T_FLOAT}, {29, T_TUPLE},
                                                     {30, T_DATE}, {32, T_TIME}, {34, T_PAIR}, {37, T_MONEY},
                                                     {44, T_TAG}, {52, T_WORD}, {55, T_URL}, {56, T_EMAIL},
                                                     {57, T_REF}, {59, T_PATH}, {67, T_ERROR}, {80, T_WORD},
                                                     {99, T_INTEGER}, {100, T_STRING}})
        EXPECT_EQ(lexer::state_type(c.state), c.type) << c.state;
}

// ---- line flags --------------------------------------------------------------

TEST(LexerTest, ValuesAfterLineBreaksCarryTheNewLineFlag) {
    // A value preceded by a line break is marked "|", including the first value inside a block.
    // The line break inside the braced string does not mark the z that follows it.
    EXPECT_EQ(lex("a\nb c\n[\nd]\n{x\ny} z", Request{}, true).text, "a |b c |[|d] |\"x\ny\" z");
}

// ---- events ------------------------------------------------------------------

struct Recorder {
    // Each event is kept as "<event> <type> <line> <span>": the span is a 1-based start and
    // end-plus-one pair, so "[" at byte 0 is 1x2. Load events show the loaded value in place of
    // the span.
    std::vector<std::string> events;
    bool refuse_errors = false;
    bool collect = false;
    // Once, at a prescan reported at index move_from (0-based, as the input
    // counts), the callback moves the input's index to move_to.
    int32_t move_from = -1, move_to = 0;
};
// record is handed to the lexer as a plain function with no user data, so its settings reach it
// through this global.
Recorder* recorder = nullptr;

// args[0] is the event word, args[1] the input, whose index the callback may move, args[2] the
// type, args[3] the line, and args[4] the span or the loaded value. Returning false for an error
// event makes the lexer skip the bad token.
bool record(const Cell*, Cell* args) {
    std::string e = symbol::get_cstr(cell::word_symbol(&args[0]));
    e += " " + arg_text(args + 2) + " " + std::to_string(cell::get_int(args + 3));
    if (cell::type(args + 4) == T_PAIR) e += " " + std::to_string(pair::x_of(&args[4])) + "x" + std::to_string(pair::y_of(&args[4]));
    else e += " " + show(args + 4);
    recorder->events.push_back(e);
    // Forces a collection inside the callback to check that the scan survives it.
    if (recorder->collect) collector::collect();
    // The move happens only once: move_from is reset to -1 so that later prescans at the same
    // index do not repeat it.
    if (e.rfind("prescan", 0) == 0 && cell::series_index(&args[1]) == recorder->move_from) {
        cell::set_series_index(const_cast<Cell*>(&args[1]), uint32_t(recorder->move_to));
        recorder->move_from = -1;
    }
    return !(recorder->refuse_errors && e.rfind("error", 0) == 0);
}

// A function! cell as the lexer reads one: its extra block holds the body.
Cell callback_with_body(const char* body_source) {
    Cell body = lexer::load_text(body_source, std::strlen(body_source));
    Node extra = series::new_cells(1);
    SeriesBuffer* b = node::buffer(extra);
    *series::writable_cells(b) = body;
    // Setting the tail one cell past the head gives the extra series a length of 1.
    b->tail = b->head + sizeof(Cell);
    return Cell{T_FUNCTION, 0, 0, extra};
}

TEST(LexerTest, CallbackSeesTheEventsItAsksFor) {
    Recorder r;
    recorder = &r;
    lexer::set_caller(record);
    // For each token the prescan comes first, then scan and load, with open and close for
    // brackets, and the eof event last.
    Cell all = callback_with_body("x");
    Request req;
    req.callback = &all;
    EXPECT_EQ(lex("[a 1]", req).text, "[a 1]");
    EXPECT_EQ(r.events, (std::vector<std::string>{
                            "prescan block! 1 1x2", "open block! 1 1x2",
                            "prescan word! 1 2x3", "scan word! 1 2x3", "load word! 1 a",
                            "prescan integer! 1 4x5", "scan integer! 1 4x5", "load integer! 1 1",
                            "prescan block! 1 5x6", "close block! 1 5x6", "prescan eof 1 6x6"}));
    // 1,5 is an integer, a comma token and an integer; the comma outside a
    // point is an error, here skipped.
    r.events.clear();
    r.refuse_errors = true;
    Cell prescan_errors = callback_with_body("[prescan error] x");
    req.callback = &prescan_errors;
    // The comma error is refused by record, so the integers on both sides load and the comma is
    // dropped.
    EXPECT_EQ(lex("1,5", req).text, "1 5");
    EXPECT_EQ(r.events, (std::vector<std::string>{"prescan integer! 1 1x2", "prescan comma 1 2x3",
                                                  "error point2D! 1 2x3", "prescan integer! 1 3x4",
                                                  "prescan eof 1 4x4"}));
    Cell only_prescan = callback_with_body("[prescan] x");
    req.callback = &only_prescan;
    r.events.clear();
    // With the filter [prescan], a full load reports only prescans. "1.5" spans bytes 1 to 4.
    req.mode = lexer::MODE_LOAD;
    lex("1.5", req);
    EXPECT_EQ(r.events, (std::vector<std::string>{"prescan float! 1 1x4", "prescan eof 1 4x4"}));
    lexer::set_caller(nullptr);
    recorder = nullptr;
}

TEST(LexerTest, CallbackCanSkipErrors) {
    Recorder r;
    r.refuse_errors = true;
    recorder = &r;
    lexer::set_caller(record);
    Cell errors = callback_with_body("[error] x");
    Request req;
    req.callback = &errors;
    // Both bad tokens are skipped and reported with their spans: the stray byte at 3x4 and the
    // tuple at 7x14.
    EXPECT_EQ(lex("a \xC0 b 1.2.256 c", req).text, "a b c");
    EXPECT_EQ(r.events, (std::vector<std::string>{"error error! 1 3x4", "error tuple! 1 7x14"}));
    r.events.clear();
    // An unclosed block cannot be skipped: out stays none and the result type is T_ERROR.
    Outcome o = lex("[a", req);
    EXPECT_EQ(o.text, "none");
    EXPECT_EQ(o.result.type, T_ERROR);
    lexer::set_caller(nullptr);
    recorder = nullptr;
}

// A binary! of the bytes of the text (unrooted).
Cell binary_of(const char* text) {
    // The series is not rooted. The caller must hold the cell before anything can allocate.
    Node n = series::new_bytes(uint32_t(std::strlen(text)));
    SeriesBuffer* b = node::buffer(n);
    std::memcpy(series::raw_bytes(b), text, std::strlen(text));
    b->tail = b->head + uint32_t(std::strlen(text));
    return Cell{T_BINARY, 0, n, 0};
}

// The input is a binary! that collections move while callbacks run: the scan
// works on offsets and the values built so far stay alive.
TEST(LexerTest, BinaryInputSurvivesCollectionsInCallbacks) {
    Recorder r;
    r.collect = true;
    recorder = &r;
    lexer::set_caller(record);
    Cell all = callback_with_body("x");
    temp_roots::Hold hold_callback(&all);
    const char* text = "[\"a string\" word 12 #{0102}] %file";
    Cell input = binary_of(text);
    Cell out;
    temp_roots::Hold hold_input(&input), hold_out(&out);
    Request req;
    req.callback = &all;
    // A length of -1 scans to the tail, so consumed equals the whole text length.
    lexer::Result res = lexer::scan_binary(&out, &input, -1, req);
    EXPECT_EQ(show_cells(&out, " ", false), "[\"a string\" word 12 #{0102}] %file");
    EXPECT_EQ(res.consumed, std::strlen(text));
    lexer::set_caller(nullptr);
    recorder = nullptr;
}

// ---- string input and the load seam ------------------------------------------

Cell string_of(const char* text) {
    // Decodes UTF-8 into a new string cell, which is not rooted.
    Cell s;
    string::load_at(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), &s, string::ENC_UTF8);
    return s;
}

TEST(LexerTest, StringInputCountsCharacters) {
    Cell s = string_of("\xC3\xA9t\xC3\xA9 x");
    temp_roots::Hold hold(&s);
    Cell out;
    temp_roots::Hold hold_out(&out);
    Request one;
    one.mode = lexer::MODE_ONE;
    // On string input, consumed counts characters. The first word here is 3 characters long,
    // though it takes more bytes.
    lexer::Result r = lexer::scan_string(&out, &s, -1, one);
    EXPECT_EQ(show_cells(&out, " ", false), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(r.consumed, 3u);
}

// A callback that moves the index of a string! input moves it by characters:
// forward and back, the scan goes on where the same move in bytes takes a
// binary! of the same text. A prescan reports the index after its token.
TEST(LexerTest, StringInputMovesByCharacters) {
    // Each row gives the same move twice: as character indexes for the string! input and as byte
    // indexes for the binary! copy. Both scans must give the same values. A forward move skips
    // text, while a backward one scans text again.
    const char* text = "\xC3\xA9\xF0\x9D\x84\x9E q [x\xE3\x80\x80] y \xF0\x9D\x84\x9Ez w";
    Cell s = string_of(text);
    Cell bin = binary_of(text);
    Cell out;
    temp_roots::Hold hold_s(&s), hold_b(&bin), hold_out(&out);
    lexer::set_caller(record);
    Cell all = callback_with_body("x");
    Request req;
    req.callback = &all;
    struct MoveCase {
        int32_t chars_from, chars_to, bytes_from, bytes_to;
        const char* scanned;
    };
    for (const MoveCase& c : std::vector<MoveCase>{{4, 10, 8, 16, "\xC3\xA9\xF0\x9D\x84\x9E q y \xF0\x9D\x84\x9Ez w"},
                                                   {11, 2, 17, 6, "\xC3\xA9\xF0\x9D\x84\x9E q [x] y q [x] y \xF0\x9D\x84\x9Ez w"},
                                                   {14, 0, 23, 0, "\xC3\xA9\xF0\x9D\x84\x9E q [x] y \xF0\x9D\x84\x9Ez \xC3\xA9\xF0\x9D\x84\x9E q [x] y \xF0\x9D\x84\x9Ez w"}}) {
        Recorder r;
        recorder = &r;
        r.move_from = c.chars_from, r.move_to = c.chars_to;
        // out is reused across rows. Each scan replaces it with a new block.
        lexer::scan_string(&out, &s, -1, req);
        EXPECT_EQ(show_cells(&out, " ", false), c.scanned) << c.chars_from;
        r.move_from = c.bytes_from, r.move_to = c.bytes_to;
        lexer::scan_binary(&out, &bin, -1, req);
        EXPECT_EQ(show_cells(&out, " ", false), c.scanned) << c.bytes_from;
    }
    lexer::set_caller(nullptr);
    recorder = nullptr;
}

TEST(LexerTest, ValueFromStringReadsOneValue) {
    // value_from_string returns the single value of a string, none when there are two values, and
    // unset when there is only whitespace.
    Cell a = string_of("word"), b = string_of("a b"), empty = string_of(" ");
    temp_roots::Hold ha(&a), hb(&b), he(&empty);
    EXPECT_EQ(show(load::value_from_string(&a)), "word");
    EXPECT_EQ(cell::type(load::value_from_string(&b)), T_NONE);
    EXPECT_EQ(cell::type(load::value_from_string(&empty)), T_UNSET);
    EXPECT_EQ(load::scan_type(&a), uint32_t(T_WORD));
}

TEST(LexerTest, LoadTextRootsItsBlock) {
    // load_text leaves its block pushed on the stack as a root, so the caller must pop it.
    Cell* top = stack::reg.top;
    Cell block = lexer::load_text("a [b]", 5);
    EXPECT_EQ(show(&block), "[a [b]]");
    EXPECT_EQ(stack::reg.top, top + 1);
    stack::reg.top = top;
}

// ---- number scanners ---------------------------------------------------------

TEST(NumberScanTest, IntegersReportTheirErrors) {
    struct IntCase {
        const char* text;
        int32_t value, error;
    };
    for (const IntCase& c : std::vector<IntCase>{{"1'000", 1000, 0}, {"12a", 12, -1}, {"-2147483648", INT32_MIN, 0},
                                                 {"2147483647", INT32_MAX, 0}, {"+5", 5, 0}}) {
        int32_t error;
        // Arguments are the text, the start and the count in units of the given width. error is 0
        // on success and -1 on a stray character, which still returns the digits read so far (12
        // from "12a").
        int32_t v = lexer::scan_integer(reinterpret_cast<const uint8_t*>(c.text), 0, uint32_t(std::strlen(c.text)), 1, &error);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int32_t error;
    // One past INT32_MAX reports -2, which sets overflow apart from bad syntax.
    lexer::scan_integer(reinterpret_cast<const uint8_t*>("2147483648"), 0, 10, 1, &error);
    EXPECT_EQ(error, -2);
    // Units of 4 bytes, read from a start inside the text.
    const uint32_t wide[] = {'x', '4', '2'};
    // With 4-byte units, two units starting at index 1 read "42". The count is a length, not an
    // end index.
    EXPECT_EQ(lexer::scan_integer(reinterpret_cast<const uint8_t*>(wide), 1, 2, 4, &error), 42);
}

TEST(NumberScanTest, FloatsAndTuples) {
    int32_t error;
    // A comma serves as the decimal point.
    EXPECT_EQ(lexer::scan_float(reinterpret_cast<const uint8_t*>("1,5"), 0, 3, 1, &error), 1.5);
    EXPECT_EQ(error, 0);
    std::string long_text(313, '1');
    // 313 digits are rejected as too long, while 312 are accepted and saturate to infinity.
    lexer::scan_float(reinterpret_cast<const uint8_t*>(long_text.data()), 0, 313, 1, &error);
    EXPECT_EQ(error, -1);
    // 1e311 is beyond the float range: it saturates.
    EXPECT_EQ(lexer::scan_float(reinterpret_cast<const uint8_t*>(long_text.data()), 0, 312, 1, &error), HUGE_VAL);
    EXPECT_EQ(error, 0);
    // The extra argument shifts the decimal exponent: 125 times 10^-2 is 1.25.
    EXPECT_EQ(lexer::scan_float(reinterpret_cast<const uint8_t*>("125"), 0, 3, 1, &error, -2), 1.25);
    lexer::scan_float(reinterpret_cast<const uint8_t*>(long_text.data()), 0, 300, 1, &error);
    EXPECT_EQ(error, 0);
    Cell t;
    lexer::scan_tuple(reinterpret_cast<const uint8_t*>("1.2.3.4"), 0, 7, 1, &t, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(cell::type(&t), T_TUPLE);
    EXPECT_EQ(t.header >> 19, 4u);
    EXPECT_EQ(t.w1, 0x04030201u);
    // These must fail: an element above 255, an empty element, 13 elements, and a non-digit.
    for (const char* bad : {"1.2.256", "1..2", "1.2.3.4.5.6.7.8.9.10.11.12.13", "1.a"}) {
        lexer::scan_tuple(reinterpret_cast<const uint8_t*>(bad), 0, uint32_t(std::strlen(bad)), 1, &t, &error);
        EXPECT_EQ(error, -1) << bad;
    }
}

// The float syntax against python3's float(): the same texts are accepted
// (apostrophes aside, which python does not know) and read to the same bits.
TEST(NumberScanTest, FloatSyntaxAgreesWithPython) {
    const std::vector<std::string> texts = {
        "0", "1", "-1", "+1", "1.", ".5", "-.5", "1.5", "1e5", "1E5", "1e+5", "1e-5", "1.e5", "1.5e-3",
        "0.1", "123456789.123456789", "1e308", "4.9e-324", "2.2250738585072014e-308", "1e-400",
        "0.30000000000000004", "9007199254740993", "1.7976931348623157e308", "00012.500",
        ".", "e5", "1e", "1e+", "+", "-", "1.2.3", "1..2", ".e5", "1e5.5", "--1", "1-", "+-1", "1e--5", "",
        "1'000.5", "1'0'0", "1.000'5", "1'e5", "'1", "1''0",
    };
    // The texts go to python as hexadecimal; python does not know the
    // apostrophes, which are removed where the syntax allows them.
    std::string command = "python3 -c \"import struct,sys\nfor h in sys.argv[1:]:\n t=bytes.fromhex(h[1:]).decode()\n"
                          " try: print(struct.unpack('<Q',struct.pack('<d',float(t if h[0]=='y' else 'x')))[0])\n"
                          " except ValueError: print('x')\"";
    for (const std::string& t : texts) {
        // The apostrophes are accepted only when none is doubled, none leads and none comes before
        // e. Only then does python get the stripped text (y). Otherwise it gets "x", which it
        // rejects, so the scanner must reject the text too.
        bool apostrophes_fit = t.find("''") == std::string::npos && t.rfind('\'', 0) != 0 && t.find("'e") == std::string::npos;
        std::string plain;
        for (char c : t)
            if (c != '\'') plain += c;
        // Hex keeps quotes and spaces out of the shell command. python decodes each argument after
        // its y or n prefix.
        command += apostrophes_fit ? " y" : " n";
        for (unsigned char c : plain) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            command += hex;
        }
    }
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64];
    for (const std::string& t : texts) {
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        // Each python line is either the double's 64 bits as an unsigned decimal, or x when
        // float() failed.
        std::string oracle(line, std::strcspn(line, "\n"));
        int32_t error;
        double d = lexer::scan_float(reinterpret_cast<const uint8_t*>(t.data()), 0, uint32_t(t.size()), 1, &error);
        if (oracle == "x") {
            EXPECT_NE(error, 0) << t;
            continue;
        }
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        EXPECT_EQ(error, 0) << t;
        EXPECT_EQ(std::to_string(bits), oracle) << t;
    }
    pclose(p);
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// ---- round trips: mold, then scan the text back ------------------------------

std::string mold_of(Cell* value) {
    // A writable string buffer holds the molded text and is rooted while mold_dispatch writes into
    // it.
    Cell buffer;
    string::write_cell(&buffer, 64);
    temp_roots::Hold hold(&buffer);
    actions::mold_dispatch(value, &buffer, false, false, false, nullptr, INT32_MAX, 0);
    return utf8_of(&buffer);
}

// The one value the text reads as, or a null header when it is not one value.
Cell read_back(const std::string& text) {
    Cell* top = stack::reg.top;
    // load_text pushes the block it returns. Restoring the saved top pops it again.
    Cell block = lexer::load_text(text.data(), text.size());
    stack::reg.top = top;
    SeriesBuffer* b = node::buffer(cell::series_node(&block));
    // A null header has type 0, so any text that does not read as exactly one value fails the type
    // checks.
    return series::length(b) == 1 ? *series::cells(b) : Cell{0, 0, 0, 0};
}

Cell text_value(uint32_t type, const std::string& utf8) {
    Cell s = string_of(utf8.c_str());
    // The value is built as a UTF-8 string and then retagged, so file! values share the same
    // loading.
    cell::set_type(&s, type);
    return s;
}

TEST(LexerRoundTripTest, StringsCharsAndFilesReadBackAsMolded) {
    struct TextCase {
        uint32_t type;
        std::string text;
    };
    const std::vector<TextCase> cases = {
        {T_STRING, ""}, {T_STRING, "plain"}, {T_STRING, "a{b"}, {T_STRING, "}"}, {T_STRING, "a{b}c"},
        {T_STRING, "{{"}, {T_STRING, "^"}, {T_STRING, "^^(41)"}, {T_STRING, "\"quoted\""},
        {T_STRING, "\"{"}, {T_STRING, "tab\there"}, {T_STRING, "\x01\x1F\x7F"}, {T_STRING, "line\nbreak"},
        {T_STRING, "cr\rlf"}, {T_STRING, "caf\xC3\xA9"}, {T_STRING, "\xF0\x9F\x98\x80 astral"},
        {T_STRING, "\xE2\x82\xAC and \xF0\x9F\x98\x80 and \"{}^"},
        {T_STRING, std::string(60, 'x') + "\"" + std::string(60, 'y')},
        {T_FILE, "file.txt"}, {T_FILE, "a b"}, {T_FILE, "100%"}, {T_FILE, "dir/sub/x.zel"},
        {T_FILE, "\xC3\xBCn\xC3\xAF"}, {T_FILE, "semi;colon"}, {T_FILE, "x\"y"},
    };
    // Each value is molded, scanned back, and must keep both its type and its exact text. The text
    // is compared only when the type matches.
    for (const TextCase& c : cases) {
        Cell v = text_value(c.type, c.text);
        temp_roots::Hold hold(&v);
        std::string molded = mold_of(&v);
        Cell back = read_back(molded);
        EXPECT_EQ(cell::type(&back), c.type) << molded;
        if (cell::type(&back) == c.type) {
            EXPECT_EQ(utf8_of(&back), c.text) << molded;
        }
    }
    // The characters cover NUL, control characters, quote, caret, braces, DEL, non-ASCII ones and
    // the highest code point 10FFFF.
    for (uint32_t cp : {0u, 9u, 10u, 13u, 0x1Bu, 0x22u, 0x41u, 0x5Eu, 0x7Bu, 0x7Du, 0x7Fu, 0xA0u, 0xE9u, 0x20ACu,
                        0x1F600u, 0x10FFFFu}) {
        Cell c;
        cell::make_char(&c, cp);
        std::string molded = mold_of(&c);
        Cell back = read_back(molded);
        EXPECT_EQ(cell::type(&back), T_CHAR) << molded;
        EXPECT_EQ(cell::get_char(&back), cp) << molded;
    }
}

TEST(LexerRoundTripTest, FloatsReadBackBitForBit) {
    // The floats include -0.0, subnormals, the largest finite double and both infinities. They
    // must read back bit for bit, so the sign of -0.0 counts.
    for (double d : {0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3, 2.0 / 3, 1e-7, 1e21, 1e22, 123456789012345678.0,
                     9007199254740993.0, 1e-300, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                     -1e308, 3.14159265358979, HUGE_VAL, -HUGE_VAL}) {
        Cell f;
        cell::make_float(&f, d);
        std::string molded = mold_of(&f);
        Cell back = read_back(molded);
        ASSERT_EQ(cell::type(&back), T_FLOAT) << molded;
        uint64_t a, b;
        double r = cell::get_float(&back);
        std::memcpy(&a, &d, 8);
        std::memcpy(&b, &r, 8);
        EXPECT_EQ(a, b) << molded;
    }
    Cell nan;
    cell::make_float(&nan, std::nan(""));
    Cell back = read_back(mold_of(&nan));
    // NaN is checked only to read back as some NaN float, since its bits are not compared.
    EXPECT_TRUE(cell::type(&back) == T_FLOAT && std::isnan(cell::get_float(&back)));
}

// Blocks molded by the block module read back to the same text.
TEST(LexerRoundTripTest, BlocksReadBackAsMolded) {
    // Each text is already in molded form, so reading it and molding the result must reproduce it
    // exactly.
    for (const char* text : {"[a b: :c 'd /e #f]", "[1 -2 3.5 \"s\" #\"c\" %f <t> @r]", "[a/b c/d: :e/f 'g/h]",
                             "[[nested (paren)] #{0102}]", "[http://x.y/z me@here.org]"}) {
        Cell v = read_back(text);
        temp_roots::Hold hold(&v);
        EXPECT_EQ(mold_of(&v), text);
    }
}

}  // namespace
}  // namespace zel
