// json-write: a value as JSON text at the tail of a string, the routine
// behind to-json. A value is written by its datatype: none, logic values,
// integers and floats (percents as their float) as JSON's own; floats in
// full, the shortest text that reads back as the same float, and the
// infinities and NaN, which JSON lacks, as null; strings with their escapes;
// blocks as arrays; maps and objects as objects, their keys as strings (a
// word spelled, a string as it is, any other key molded); any other block
// as an array of its values; any other text formed, and every other value
// molded, as a string.
//
// Containers are opened and closed by one loop over a stack of frames, so
// their nesting is bounded by memory alone. A container that is its own
// ancestor would be written forever: from depth 64 on, each one opened is
// compared with one ancestor, the one at the last depth that is a power of
// two above it, so a cycle of any length, entered at any depth, meets that
// anchor again within about twice its depth, and shallow values pay for no
// check.
#include <charconv>
#include <vector>

#include "core/context.h"
#include "core/dispatch.h"
#include "kernel/raise.h"
#include "core/series.h"
#include "core/stack.h"
#include "core/type_groups.h"
#include "datatypes/map.h"
#include "kernel/floattext.h"
#include "library/routines.h"
#include "library/text_out.h"
#include "library/text_writers.h"

namespace zel {
namespace text_writers {

namespace {

using text_out::Out;

enum Kind : uint8_t { ARRAY, MAP, OBJECT };

struct Frame {
    Cell value;   // the container, as opened (the cycle check's anchor is one)
    Cell anchor;  // none below depth 64
    Kind kind;
    uint32_t at, end;  // the next cell, and the end of the cells
    bool first;
};

struct Json {
    Out out;
    const Cell* indent;  // null when compact
    bool ascii;
    Cell* scratch;       // a string for the text of formed and molded values
    uint32_t level = 0;
    std::vector<Frame> frames{};

    bool normal(uint32_t c) const {
        if (ascii) return c == 32 || c == 33 || (c >= 35 && c <= 91) || (c >= 93 && c <= 127);
        return c > 31 && c != 34 && c != 92;
    }

    void hex4(uint32_t c) {
        static const char DIGITS[] = "0123456789ABCDEF";
        char text[6] = {'\\', 'u', DIGITS[(c >> 12) & 15], DIGITS[(c >> 8) & 15], DIGITS[(c >> 4) & 15], DIGITS[c & 15]};
        out.ascii(text, 6);
    }

    void escaped(uint32_t c) {
        switch (c) {
        case '"': return out.ascii("\\\"", 2);
        case '\\': return out.ascii("\\\\", 2);
        case 0x08: return out.ascii("\\b", 2);
        case 0x0C: return out.ascii("\\f", 2);
        case 0x0A: return out.ascii("\\n", 2);
        case 0x0D: return out.ascii("\\r", 2);
        case 0x09: return out.ascii("\\t", 2);
        }
        if (c > 0xFFFF) {
            c -= 0x10000;
            hex4(0xD800 + (c >> 10));
            c = 0xDC00 + (c & 1023);
        }
        hex4(c);
    }

    void text(const string::Text& t) {
        out.put('"');
        uint32_t i = 0;
        while (i < t.len) {
            uint32_t start = i;
            while (i < t.len && normal(string::char_of(t, i))) i++;
            if (i > start) out.run(t, start, i - start);
            if (i < t.len) escaped(string::char_of(t, i++));
        }
        out.put('"');
    }

    // The text a value forms or molds to, as a string.
    void text_of_value(Cell* v, bool form) {
        string::truncate(string::buffer_of(scratch), 0);
        if (form) actions::form_dispatch(v, scratch, nullptr, INT32_MAX);
        else actions::mold_dispatch(v, scratch, false, false, false, nullptr, INT32_MAX, 0);
        text(string::text_of(scratch));
    }

    // A new line indented to the level; an empty indent writes nothing per
    // level (a loop over the levels would cost time in the square of the
    // depth).
    void line() {
        out.put('\n');
        string::Text t = string::text_of(indent);
        if (t.len == 0) return;
        for (uint32_t i = 0; i < level; i++) out.run(t, 0, t.len);
    }

    static bool same(const Cell* a, const Cell* b) {
        if (cell::type(a) != cell::type(b)) return false;
        if (cell::type(a) == T_OBJECT) return cell::object_context(a) == cell::object_context(b);
        return cell::series_node(a) == cell::series_node(b) && cell::series_index(a) == cell::series_index(b);
    }

    void open(const Cell* v, Kind kind, uint32_t at, uint32_t end) {
        if (at >= end) return out.ascii(kind == ARRAY ? "[]" : "{}", 2);
        Cell anchor;
        cell::make_none(&anchor);
        size_t depth = frames.size() + 1;
        if (depth >= 64) {
            anchor = frames.back().anchor;
            if (same(&anchor, v)) error::raise(Err::internal_no_cycle);
            if ((depth & (depth - 1)) == 0) anchor = *v;
        }
        out.put(kind == ARRAY ? '[' : '{');
        if (indent) {
            level++;
            line();
        }
        frames.push_back(Frame{*v, anchor, kind, at, end, true});
    }

    // A scalar is written; a container is opened, its items left to the loop.
    void value(Cell* v) {
        uint32_t t = cell::type(v);
        switch (t) {
        case T_NONE: return out.ascii("null", 4);
        case T_LOGIC: return cell::get_logic(v) ? out.ascii("true", 4) : out.ascii("false", 5);
        case T_INTEGER: {
            char digits[16];
            auto r = std::to_chars(digits, digits + sizeof digits, cell::get_int(v));
            return out.ascii(digits, uint32_t(r.ptr - digits));
        }
        case T_FLOAT:
        case T_PERCENT: {
            char digits[float_::TEXT_SIZE];
            size_t n = float_::format_double(cell::get_float(v), 0, true, digits);
            if (std::memchr(digits, '#', n)) return out.ascii("null", 4);
            return out.ascii(digits, uint32_t(n));
        }
        case T_STRING: return text(string::text_of(v));
        case T_MAP: return open(v, MAP, 0, map::count(v) ? series::length(series::buffer_of(v)) : 0);
        case T_OBJECT: return open(v, OBJECT, 0, context::word_count(context::cell_of(cell::object_context(v))));
        }
        if (types::is_any_block(t)) {
            return open(v, ARRAY, uint32_t(cell::series_index(v)), series::length(series::buffer_of(v)));
        }
        text_of_value(v, types::is_any_string(t));
    }

    // A key: a word spelled, a string as it is, any other key molded.
    void key(Cell* k) {
        uint32_t t = cell::type(k);
        if (t == T_WORD || t == T_SET_WORD || t == T_LIT_WORD || t == T_GET_WORD) {
            Cell word = *k;
            word.header = T_WORD;
            return text(string::text_of(&word));
        }
        if (t == T_STRING) return text(string::text_of(k));
        text_of_value(k, false);
    }

    // Writes the items of the innermost container until one of them opens
    // another or none is left, then closes it.
    void run() {
        while (!frames.empty()) {
            size_t depth = frames.size();
            while (frames.size() == depth) {
                Frame& f = frames.back();
                Cell item, held;
                if (f.kind == MAP) {
                    const Cell* pairs = series::cells(series::buffer_of(&f.value));
                    while (f.at < f.end && pairs[f.at + 1].header == 0) f.at += 2;  // a removed pair
                }
                if (f.at >= f.end) break;
                if (f.kind == ARRAY) {
                    item = series::cells(series::buffer_of(&f.value))[f.at++];
                } else if (f.kind == MAP) {
                    const Cell* pairs = series::cells(series::buffer_of(&f.value));
                    held = pairs[f.at];
                    item = pairs[f.at + 1];
                    f.at += 2;
                } else {
                    Node ctx = cell::object_context(&f.value);
                    held = *context::word_at(context::cell_of(ctx), int32_t(f.at));
                    item = *context::value_at(ctx, int32_t(f.at));
                    f.at++;
                }
                if (f.first) {
                    f.first = false;
                } else {
                    out.put(',');
                    if (indent) line();
                }
                if (f.kind != ARRAY) {
                    key(&held);
                    if (indent) out.ascii(": ", 2);
                    else out.put(':');
                }
                value(&item);
            }
            if (frames.size() != depth) continue;
            Kind kind = frames.back().kind;
            frames.pop_back();
            if (indent) {
                level--;
                line();
            }
            out.put(kind == ARRAY ? ']' : '}');
        }
    }
};

// json-write output value indent ascii: the output, at its head.
void json_write() {
    Cell* scratch = stack::push_slot();
    string::write_cell(scratch, 64);
    Json json{Out{stack::arg(0)}, cell::type(stack::arg(2)) == T_NONE ? nullptr : stack::arg(2),
              cell::type(stack::arg(3)) == T_LOGIC && cell::get_logic(stack::arg(3)), scratch, 0, {}};
    json.value(stack::arg(1));
    json.run();
    stack::pop(1);
}

const routines::Def ROUTINES[] = {
    {"json-write",
     R"~(output [string!] value [any-type!] indent [string! none!] ascii [logic! none!])~", json_write},
};

}  // namespace

void bind_json() { routines::bind_all(ROUTINES); }

}  // namespace text_writers
}  // namespace zel
