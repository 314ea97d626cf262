// Text written at the tail of a string! by the library's writers (JSON,
// CSV): ASCII pieces, single characters and runs of another text's
// characters, copied unit by unit and byte-wise while both texts hold one
// byte a character. The string's buffer is taken again through its node
// after each store that may have moved or widened it; nothing here runs
// code, so no collection moves anything in between.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "kernel/raise.h"
#include "core/series.h"
#include "core/string.h"
#include "core/string_actions.h"

namespace zel {
namespace text_out {

struct Out {
    const Cell* str;

    SeriesBuffer* buffer() const { return string::buffer_of(str); }

    // Room for n more characters of the buffer's unit; the buffer answered.
    static SeriesBuffer* room_for(SeriesBuffer* b, uint32_t n) {
        uint64_t bytes = uint64_t(n) << series::unit_shift(b);
        if (series::room(b) >= bytes) return b;
        uint64_t want = std::max<uint64_t>(uint64_t(b->size) * 2, b->tail + bytes + 64);
        if (want > memory::MAX_DATA) want = b->tail + bytes;
        if (want > memory::MAX_DATA) error::raise(Err::internal_no_memory);
        return series::expand(b, uint32_t(want));
    }

    void ascii(const char* s, uint32_t n) {
        SeriesBuffer* b = room_for(buffer(), n);
        uint32_t unit = series::unit(b);
        uint8_t* to = series::tail_ptr(b);
        if (unit == 1) std::memcpy(to, s, n);
        else for (uint32_t i = 0; i < n; i++) string::put_char(to + i * unit, unit, uint8_t(s[i]));
        b->tail += n * unit;
    }
    void ascii(const char* s) { ascii(s, uint32_t(std::strlen(s))); }

    void put(uint32_t cp) {
        SeriesBuffer* b = buffer();
        uint32_t unit = series::unit(b);
        if (cp > (unit == 1 ? 0x7Fu : unit == 2 ? 0xFFFFu : 0xFFFFFFFFu)) {
            string::append_char(b, cp);  // widens the buffer
            return;
        }
        b = room_for(b, 1);
        string::put_char(series::tail_ptr(b), unit, cp);
        b->tail += unit;
    }

    // The count characters of the text from its character at: copied in runs
    // that the buffer's unit holds (a one-byte buffer keeps ASCII only); a
    // character it does not hold widens it.
    void run(const string::Text& t, uint32_t at, uint32_t count) {
        while (count) {
            SeriesBuffer* b = buffer();
            uint32_t unit = series::unit(b), n = count;
            if (t.unit > unit || unit == 1) {
                uint32_t most = unit == 1 ? 0x7F : 0xFFFF;
                n = 0;
                while (n < count && string::char_of(t, at + n) <= most) n++;
            }
            if (n) {
                b = room_for(b, n);
                uint8_t* to = series::tail_ptr(b);
                const uint8_t* from = t.p + size_t(at) * t.unit;
                if (t.unit == unit) std::memcpy(to, from, size_t(n) * unit);
                else for (uint32_t i = 0; i < n; i++) string::put_char(to + i * unit, unit, string::get_char(from + i * t.unit, t.unit));
                b->tail += n * unit;
                at += n;
                count -= n;
            }
            if (count) {
                put(string::char_of(t, at));
                at++;
                count--;
            }
        }
    }
};

}  // namespace text_out
}  // namespace zel
