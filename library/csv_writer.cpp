// csv-line and csv-lines: lines of delimited text at the tail of a string,
// the writing of to-csv. Each value is formed; a value holding the quote
// character (matched as replace matches it, regardless of case) has it
// doubled, and a value holding it, a space, a line end or a character of the
// delimiter is put between quote characters. Values are separated by the
// delimiter and each line ends with a line feed.
#include <charconv>

#include "core/dispatch.h"
#include "core/series.h"
#include "core/stack.h"
#include "core/type_groups.h"
#include "kernel/casefold.h"
#include "kernel/floattext.h"
#include "library/routines.h"
#include "library/text_out.h"
#include "library/text_writers.h"

namespace zel {
namespace text_writers {

namespace {

using text_out::Out;

struct Csv {
    Out out;
    const Cell* delimiter;  // a char! or a string!
    uint32_t quote;
    uint32_t quote_folded;
    Cell* scratch;  // a string for the text of formed values

    bool is_quote(uint32_t c) const { return c == quote || case_::upper(c) == quote_folded; }

    bool in_delimiter(uint32_t c) const {
        if (cell::type(delimiter) == T_CHAR) return c == cell::get_char(delimiter);
        string::Text d = string::text_of(delimiter);
        for (uint32_t i = 0; i < d.len; i++) {
            if (string::char_of(d, i) == c) return true;
        }
        return false;
    }

    void separator() {
        if (cell::type(delimiter) == T_CHAR) return out.put(cell::get_char(delimiter));
        string::Text d = string::text_of(delimiter);
        out.run(d, 0, d.len);
    }

    void text(const string::Text& t) {
        bool quoted = false, doubled = false;
        for (uint32_t i = 0; i < t.len; i++) {
            uint32_t c = string::char_of(t, i);
            if (is_quote(c)) doubled = true;
            else if (c == ' ' || c == '\n' || c == '\r' || in_delimiter(c)) quoted = true;
        }
        if (!quoted && !doubled) return out.run(t, 0, t.len);
        out.put(quote);
        if (!doubled) {
            out.run(t, 0, t.len);
        } else {
            uint32_t start = 0;
            for (uint32_t i = 0; i < t.len; i++) {
                if (!is_quote(string::char_of(t, i))) continue;
                out.run(t, start, i - start);
                out.put(quote);
                out.put(quote);
                start = i + 1;
            }
            out.run(t, start, t.len - start);
        }
        out.put(quote);
    }

    void value(Cell* v) {
        switch (cell::type(v)) {
        case T_STRING: return text(string::text_of(v));
        case T_INTEGER: {
            char digits[16];
            auto r = std::to_chars(digits, digits + sizeof digits, cell::get_int(v));
            return out.ascii(digits, uint32_t(r.ptr - digits));
        }
        case T_FLOAT: {
            char digits[float_::TEXT_SIZE];
            size_t n = float_::form_into(cell::get_float(v), float_::KIND_FLOAT, digits);
            return text(string::Text{reinterpret_cast<const uint8_t*>(digits), 1, uint32_t(n)});
        }
        }
        string::truncate(string::buffer_of(scratch), 0);
        actions::form_dispatch(v, scratch, nullptr, INT32_MAX);
        text(string::text_of(scratch));
    }

    // The values of a block from its index, as one line.
    void line(const Cell* values) {
        uint32_t from = uint32_t(cell::series_index(values)), end = series::length(series::buffer_of(values));
        for (uint32_t i = from; i < end; i++) {
            if (i > from) separator();
            Cell v = series::cells(series::buffer_of(values))[i];
            value(&v);
        }
        out.put('\n');
    }
};

Csv make_csv(Cell* scratch) {
    string::write_cell(scratch, 64);
    uint32_t quote = cell::get_char(stack::arg(3));
    return Csv{Out{stack::arg(0)}, stack::arg(2), quote, case_::upper(quote), scratch};
}

uint32_t values_in(const Cell* block) {
    uint32_t index = uint32_t(cell::series_index(block)), length = series::length(series::buffer_of(block));
    return index < length ? length - index : 0;
}

// csv-line output values delimiter quote: the output, at its head.
void csv_line() {
    Csv csv = make_csv(stack::push_slot());
    csv.line(stack::arg(1));
    stack::pop(1);
}

// csv-lines output lines delimiter quote: each block of the lines as a line;
// false at the first whose count of values differs from the first's, none
// (before writing anything) when one is no block.
void csv_lines() {
    Cell* lines = stack::arg(1);
    uint32_t from = uint32_t(cell::series_index(lines)), end = series::length(series::buffer_of(lines));
    for (uint32_t i = from; i < end; i++) {
        if (cell::type(series::cells(series::buffer_of(lines)) + i) != T_BLOCK) return cell::make_none(stack::arg(0));
    }
    Csv csv = make_csv(stack::push_slot());
    bool aligned = true;
    uint32_t count = from < end ? values_in(series::cells(series::buffer_of(lines)) + from) : 0;
    for (uint32_t i = from; i < end; i++) {
        Cell line = series::cells(series::buffer_of(lines))[i];
        if (values_in(&line) != count) {
            aligned = false;
            break;
        }
        csv.line(&line);
    }
    stack::pop(1);
    cell::make_logic(stack::arg(0), aligned);
}

const routines::Def ROUTINES[] = {
    {"csv-line", R"~(output [string!] values [block!] delimiter [char! string!] quote [char!])~", csv_line},
    {"csv-lines", R"~(output [string!] lines [block!] delimiter [char! string!] quote [char!])~", csv_lines},
};

}  // namespace

void bind_csv() { routines::bind_all(ROUTINES); }

}  // namespace text_writers
}  // namespace zel
