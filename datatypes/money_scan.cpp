// Splitting and reading money texts.
#include "datatypes/money_scan.h"

#include "core/string_actions.h"

namespace zel {
namespace lexer {

// Setting bit 0x20 folds ASCII upper case onto lower case, so 'A'–'Z' and 'a'–'z' pass and nothing
// else does.
static bool is_letter(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The sign and the currency code; answers the position of the amount, or
// length + 1 when the text is no money.
static uint32_t split_prefix(const string::Text& t, bool lexer_form, MoneyText* out) {
    // Reads past the text answer 0, which matches no sign, letter or '$', so the checks below need
    // no separate length tests.
    auto at = [&t](uint32_t k) { return k < t.len ? string::char_of(t, k) : 0u; };
    uint32_t i = 0;
    if (at(0) == '+' || at(0) == '-') out->negative = at(i++) == '-';
    if (is_letter(at(i))) {
        for (uint32_t k = 0; k < 3; k++) {
            // A code is exactly three letters; "US$1" fails here and "USDX$1" fails at the '$'
            // test below.
            if (!is_letter(at(i + k))) return t.len + 1;
            out->code[k] = char(at(i + k));
        }
        out->has_code = true;
        i += 3;
        return at(i) == '$' ? i + 1 : t.len + 1;
    }
    if (at(i) == '$') return i + 1;
    // With neither code nor '$', the lexer form refuses the text; the other form starts the digits
    // after any sign.
    return lexer_form ? t.len + 1 : i;
}

bool split_money(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, bool lexer_form,
                 MoneyText* out) {
    *out = MoneyText{};
    const string::Text t{text + size_t(start) * unit, unit, length};
    enum { NOTHING, DIGIT, APOSTROPHE, POINT } prev = NOTHING;
    bool in_fraction = false;
    // A refused prefix answers length + 1, so the loop never runs, prev stays NOTHING, and the
    // result is false.
    for (uint32_t i = split_prefix(t, lexer_form, out); i < length; i++) {
        uint32_t c = string::char_of(t, i);
        if (c >= '0' && c <= '9') {
            if (in_fraction) {
                if (out->fraction_count < sizeof out->fraction) out->fraction[out->fraction_count] = char(c);
                out->fraction_count++;
            } else if (out->integer_count || c != '0') {
                if (out->integer_count < sizeof out->integer) out->integer[out->integer_count] = char(c);
                out->integer_count++;
            }
            prev = DIGIT;
            continue;
        }
        bool point = c == '.' || (lexer_form && c == ',');
        // A separator needs a digit just before it and must not follow the point: "1''2", "1.2.3"
        // and "1.2'3" all fail.
        if (prev != DIGIT || in_fraction || (c != '\'' && !point)) return false;
        in_fraction = point;
        prev = point ? POINT : APOSTROPHE;
    }
    // The text must end in a digit, so "$", "$1." and "$1'" fail.
    return prev == DIGIT;
}

void scan_money(const uint8_t* text, uint32_t start, uint32_t length, uint32_t unit, Cell* out, int32_t* error) {
    MoneyText m;
    // Always uses the non-lexer form. The error is -1 when either the split or from_text fails.
    bool read = split_money(text, start, length, unit, false, &m) && money::from_text(out, m);
    *error = read ? 0 : -1;
}

}  // namespace lexer
}  // namespace zel
