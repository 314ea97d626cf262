// The JSON reader's routines. json-unescape: one pass over a string from its
// index, reading and writing in the same buffer (the write index never passes
// the read index). A character wider than the buffer's units widens it behind
// the same node, so the buffer is taken again from each store and characters
// are read by index. json-number: the value of a matched number, json-key:
// the word kept for a key, json-key-at: the same for a key where it lies
// in the text, each appended to the container's block.
#include "library/json_codec.h"

#include <string>

#include "core/block.h"
#include "core/dispatch.h"
#include "core/evaluator.h"
#include "core/float.h"
#include "kernel/raise.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/string_actions.h"
#include "core/word.h"
#include "datatypes/map.h"
#include "kernel/number_scan.h"
#include "library/routines.h"
#include "kernel/floattext.h"
#include "kernel/unicode.h"

namespace zel {
namespace json_codec {

namespace {

Cell* arg(uint32_t k) { return stack::arg(k); }

struct Reader {
    Cell* str;
    uint32_t at;
    uint32_t end;

    [[noreturn]] void refuse() const { error::raise(Err::script_invalid_data, str); }

    uint32_t next() {
        if (at >= end) refuse();
        return string::char_at(str, at++);
    }

    // Exactly four hex digits, either case.
    uint32_t hex4() {
        if (end - at < 4) refuse();
        uint32_t value = 0;
        for (int i = 0; i < 4; i++) {
            int digit = ascii::hex_digit(string::char_at(str, at++));
            if (digit < 0) refuse();
            value = value << 4 | uint32_t(digit);
        }
        return value;
    }

    // The code point of a \u escape; a high surrogate must be followed by
    // the \u escape of a low one, and the pair gives one character. A lone
    // surrogate is refused: no text holds it, and UTF-8 cannot carry it.
    uint32_t code_point() {
        uint32_t high = hex4();
        if (high >= 0xDC00 && high <= 0xDFFF) refuse();
        if (high < 0xD800 || high > 0xDBFF) return high;
        if (end - at < 6 || string::char_at(str, at) != '\\' || string::char_at(str, at + 1) != 'u') refuse();
        at += 2;
        uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) refuse();
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }

    uint32_t escaped() {
        uint32_t c = next();
        switch (c) {
        case '"': case '\\': case '/': return c;
        case 'b': return 0x08;
        case 'f': return 0x0C;
        case 'n': return 0x0A;
        case 'r': return 0x0D;
        case 't': return 0x09;
        case 'u': return code_point();
        default: refuse();
        }
    }
};

void unescape() {
    Cell* str = arg(0);
    if (string::find_char(str, '\\') < 0) return;
    uint32_t start = uint32_t(cell::series_index(str));
    Reader in{str, start, string::get_abs_length(str)};
    SeriesBuffer* b = string::buffer_of(str);
    uint32_t write = start;
    // Text of one-byte units, the common kind, read and written as bytes
    // while every character written fits one; from the first that does not
    // (an escape's), the loop below widens the buffer as it writes.
    if (series::unit(b) == 1) {
        uint8_t* bytes = series::writable_bytes(b);
        while (in.at < in.end) {
            uint32_t at = in.at, c = bytes[in.at++];
            if (c == '\\') {
                c = in.escaped();
                if (c > 0xFF) {
                    in.at = at;
                    break;
                }
            }
            bytes[write++] = uint8_t(c);
        }
    }
    while (in.at < in.end) {
        uint32_t c = in.next();
        if (c == '\\') c = in.escaped();
        b = string::poke_char(b, write++, c);
    }
    string::truncate(b, write);
}

// A matched number (the rules vouch for its syntax, so it is ASCII), the
// count characters of the text from its position, read as the lexer reads
// it: an integer when it has no fraction nor exponent, at most 10 digits
// and a value within 32 bits, else the nearest float. Unlike the lexer's
// float reader this one has no length limit: a JSON number of any length
// reads correctly rounded, or as an infinity.
void read_number(const Cell* from, uint32_t count, Cell* out) {
    string::Text t = string::text_of(from);
    t.len = std::min(t.len, count);
    uint32_t digits = 0;
    bool integral = true;
    for (uint32_t i = 0; i < t.len; i++) {
        uint32_t c = string::char_of(t, i);
        digits += c >= '0' && c <= '9';
        integral = integral && (c == '-' || (c >= '0' && c <= '9'));
    }
    if (integral && digits <= 10) {
        int32_t error;
        int32_t n = lexer::scan_integer(t.p, 0, t.len, t.unit, &error);
        if (error == 0) {
            cell::make_integer(out, n);
            return;
        }
    }
    const char* text = reinterpret_cast<const char*>(t.p);
    std::string narrow;
    if (t.unit != 1) {
        narrow.resize(t.len);
        for (uint32_t i = 0; i < t.len; i++) narrow[i] = char(string::char_of(t, i));
        text = narrow.data();
    }
    int32_t unconsumed;
    float_::write_cell(out, float_::from_text(text, text + t.len, 0, &unconsumed));
}

// The number between two positions of a text (where the rules matched
// it), appended to the block given and answered.
void number() {
    const Cell* end = arg(1);
    if (cell::series_node(end) != cell::series_node(arg(0)) || cell::series_index(end) < cell::series_index(arg(0)))
        error::raise(Err::script_invalid_arg, end);
    Cell value{};
    read_number(arg(0), uint32_t(cell::series_index(end) - cell::series_index(arg(0))), &value);
    *arg(0) = value;
    block::append_copy(arg(2), arg(0));
}

// The value a map holds under a text key, its case compared: the word made
// from a key the objects of a text repeat (select/case, without the
// refinement's call); for a key it does not hold, what the function the
// word given holds makes of it (the word, kept in the map, or the key
// itself). The key is the count characters of the text from its position,
// looked up where they lie: a string is made of them only for a key the
// map does not hold and that is not the whole text. The value is appended
// to the block given and answered.
void key_of(Cell* from, uint32_t count) {
    if (const Cell* held = map::get_text(arg(0), from, count, true)) {
        *arg(0) = *held;
    } else {
        if (count != string::text_of(from).len) {
            Cell part;
            cell::make_integer(&part, int32_t(count));
            *from = *actions::copy_dispatch(from, &part, false, nullptr);
        }
        // The function, held by its word's context, and the key, the
        // frame's argument, stay rooted while it runs.
        *arg(2) = *word::get_value(arg(2));
        evaluator::invoke_raising(arg(2), nullptr, from, 1);
        *arg(0) = *stack::top();
        stack::pop(1);
    }
    block::append_copy(arg(3), arg(0));
}

// json-key: the key is the whole string.
void key() { key_of(arg(1), string::text_of(arg(1)).len); }

// json-key-at: the key runs from the position in the text to the next
// double quote (the rules matched it there, without escapes).
void key_at() {
    string::Text t = string::text_of(arg(1));
    uint32_t count = 0;
    while (count < t.len && string::char_of(t, count) != '"') count++;
    key_of(arg(1), count);
}

const routines::Def ROUTINES[] = {
    {"json-unescape", R"~(str [string!])~", unescape},
    {"json-number", R"~(text [string!] end [string!] into [block!])~", number},
    {"json-key", R"~(words [map!] key [string!] make [word!] into [block!])~", key},
    {"json-key-at", R"~(words [map!] key [string!] make [word!] into [block!])~", key_at},
};

}  // namespace

void bind() { routines::bind_all(ROUTINES); }

}  // namespace json_codec
}  // namespace zel
