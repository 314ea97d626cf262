// Number scanners for conversions and for the lexer's number loaders.
#include "kernel/number_scan.h"

#include <cstring>
#include <limits>

#include "kernel/floattext.h"
#include "kernel/unicode.h"

namespace zel {
namespace lexer {

// Reads one character at a time through string::get_char, so one loop serves 1-, 2- and 4-byte
// texts; start and length count units, not bytes. An empty text, or a lone sign, answers 0 with
// error 0.
int32_t scan_integer(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, int32_t* error) {
    const uint8_t* p = text + size_t(start) * unit;
    const uint8_t* end = p + size_t(length) * unit;
    *error = 0;
    bool negative = false;
    if (p < end) {
        uint32_t c = string::get_char(p, unit);
        if (c == '+' || c == '-') {
            negative = c == '-';
            p += unit;
        }
    }
    int64_t value = 0;
    for (; p < end; p += unit) {
        uint32_t c = string::get_char(p, unit);
        if (c == '\'') continue;
        if (c < '0' || c > '9') {
            *error = -1;
            break;
        }
        value = value * 10 + (c - '0');
        // Digits build up in 64 bits, so the step past INT32_MAX shows before it wraps.
        // "2147483648" reaches 2147483648, and only as the last digit of a negative text does it
        // answer INT32_MIN. Otherwise the last digit is dropped, leaving 214748364 with error -2.
        if (value > int64_t(INT32_MAX)) {
            // Only the lowest integer lies beyond the highest.
            if (negative && value == int64_t(INT32_MAX) + 1 && p + unit >= end) return INT32_MIN;
            *error = -2;
            value /= 10;
            break;
        }
    }
    return int32_t(negative ? -value : value);
}

// The float syntax: a small automaton over the classes below. States: 0
// start, 1 after a sign, 2 integer digits, 3 a point with no digit before, 4
// an apostrophe in the integer digits, 5 after the point or in the fraction,
// 6 after "e", 7 an apostrophe in the fraction, 8 the exponent's sign, 9
// exponent digits; 10 rejects.
enum FloatClass : uint8_t { FC_OTHER, FC_DIGIT, FC_SIGN, FC_EXP, FC_POINT, FC_APOSTROPHE };
static constexpr uint8_t FLOAT_REJECT = 10;
// Rows are states, columns the FloatClass classes: "1'5.2e-3" runs through states 0, 2, 4, 2, 5,
// 5, 6, 8, 9 and is accepted, while ".e" goes 0, 3, 10, since a leading point needs a digit.
static const uint8_t float_next[10][6] = {
    //  other digit sign exp point apostrophe
    {10, 2, 1, 10, 3, 10},   // 0
    {10, 2, 10, 10, 3, 10},  // 1
    {10, 2, 10, 6, 5, 4},    // 2
    {10, 5, 10, 10, 10, 10}, // 3
    {10, 2, 10, 10, 10, 10}, // 4
    {10, 5, 10, 6, 10, 7},   // 5
    {10, 9, 8, 10, 10, 10},  // 6
    {10, 5, 10, 10, 10, 10}, // 7
    {10, 9, 10, 10, 10, 10}, // 8
    {10, 9, 10, 10, 10, 10}, // 9
};
static const bool float_accepts[10] = {false, false, true, false, false, true, false, false, false, true};

static FloatClass float_class(uint8_t b) {
    if (b >= '0' && b <= '9') return FC_DIGIT;
    switch (b) {
    case '+': case '-': return FC_SIGN;
    case 'e': case 'E': return FC_EXP;
    case '.': return FC_POINT;
    case '\'': return FC_APOSTROPHE;
    default: return FC_OTHER;
    }
}

bool is_float_syntax(const uint8_t* start, const uint8_t* end) {
    if (end - start > ptrdiff_t(FLOAT_TEXT_MAX)) return false;
    uint8_t state = 0;
    // The walk stops at the first byte that reaches the reject state; an empty range stays in
    // state 0, which does not accept.
    for (const uint8_t* p = start; p < end && state != FLOAT_REJECT; p++) state = float_next[state][float_class(*p)];
    return state != FLOAT_REJECT && float_accepts[state];
}

double scan_float(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, int32_t* error,
                  int32_t exponent_shift) {
    *error = -1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (length > FLOAT_TEXT_MAX) return nan;
    char buffer[FLOAT_TEXT_MAX] = {};
    const uint8_t* p = text + size_t(start) * unit;
    for (uint32_t i = 0; i < length; i++) {
        uint32_t c = string::get_char(p + size_t(i) * unit, unit);
        if (c > 0x7F) return nan;
        // The comma becomes a point before the syntax check, so "1,5" reads as 1.5.
        buffer[i] = c == ',' ? '.' : char(c);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
    if (!is_float_syntax(bytes, bytes + length)) return nan;
    // Apostrophes are squeezed out in place, so from_text sees no separators; kept is the new
    // length.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length; i++)
        if (buffer[i] != '\'') buffer[kept++] = buffer[i];
    int32_t unconsumed = 0;
    double value = float_::from_text(buffer, buffer + kept, exponent_shift, &unconsumed);
    if (unconsumed != 0) return nan;
    *error = 0;
    return value;
}

void scan_tuple(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, Cell* out, int32_t* error) {
    uint8_t bytes[12] = {};
    uint32_t count = 0, value = 0, digits = 0;
    *error = -1;
    const uint8_t* p = text + size_t(start) * unit;
    // One step past the text reads a made-up point, so the last field closes like the others:
    // "1.2.3" stores 1, 2 and 3 with count 3.
    for (uint32_t i = 0; i <= length; i++) {
        uint32_t c = i < length ? string::get_char(p + size_t(i) * unit, unit) : '.';
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            digits++;
            if (value > 255) return;
            continue;
        }
        // An empty field (leading, doubled or trailing point, or an empty text) or a thirteenth
        // field fails with error -1, leaving out untouched.
        if (c != '.' || digits == 0 || count == 12) return;
        bytes[count++] = uint8_t(value);
        value = digits = 0;
    }
    // The field count goes into the header from bit 19; all 12 bytes follow the cell's first 4,
    // with unused fields zero.
    out->header = T_TUPLE | (count << 19);
    std::memcpy(reinterpret_cast<uint8_t*>(out) + 4, bytes, 12);
    *error = 0;
}

}  // namespace lexer
}  // namespace zel
