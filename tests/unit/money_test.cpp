// money!: the digit arithmetic against python3's decimal module, the cell
// layout, the currency list, the splitting of money texts and the
// conversions between money, integers and floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/money.h"
#include "kernel/number_scan.h"
#include "datatypes/money_scan.h"
#include "number_calls.h"
#include "test_support.h"

namespace zel {
namespace {

using namespace number_calls;

// Reads exactly `money::DIGITS` characters with no length or digit check, so every text passed in
// must have at least that many characters and all of them must be digits.
money::Digits digits_from(const char* text) {
    money::Digits d{};
    // Each character becomes its digit value, so '7' becomes 7, in the order the characters
    // appear.
    for (int32_t i = 0; i < money::DIGITS; i++) d.d[i] = uint8_t(text[i] - '0');
    return d;
}

// The inverse of `digits_from`, keeping leading zeros, so results are compared as whole
// fixed-width texts.
std::string text_of_digits(const money::Digits& d) {
    std::string s;
    for (uint8_t digit : d.d) s += char('0' + digit);
    return s;
}

// A money! read from text as `to money!` reads it.
Cell money_of(const char* text) {
    // Zero-initialised so that any bytes the scan leaves alone are zero, which lets CellLayout
    // compare a scanned cell byte for byte.
    Cell c{};
    // The status code that `scan_money` writes; it is not cleared beforehand, so each call must
    // set it.
    int32_t error;
    // The arguments are the start offset 0, the length in code units and a unit size of 1 byte,
    // which are the same arguments that ScanMoneyAnyUnit passes with 2 and 4.
    lexer::scan_money(reinterpret_cast<const uint8_t*>(text), 0, uint32_t(std::strlen(text)), 1, &c, &error);
    // An EXPECT rather than an ASSERT, so a failed scan is reported with its text and the cell is
    // still returned to the caller.
    EXPECT_EQ(error, 0) << text;
    return c;
}

std::string mold_all(const Cell& c) {
    char text[money::TEXT_SIZE];
    // Passing `money::DECIMALS` writes every decimal place, so 12.345 molds as "12.34500". The
    // count returned is the number of characters written into the `TEXT_SIZE` buffer.
    uint32_t n = money::write_text(&c, false, money::DECIMALS, text);
    return std::string(text, n);
}

// Magnitudes as 22 digits, the last five decimals; nullptr for overflow.
// Expected values: python3 decimal (quantize ROUND_DOWN to 0.00001; % for the
// remainder), generated once and pasted.
TEST(MoneyTest, DigitArithmeticMatchesDecimal) {
    // A null product or quotient means that operation must report that its result does not fit.
    // Every case has a remainder, because the remainder operation returns no such flag.
    struct Case {
        const char *a, *b, *product, *quotient, *remainder;
    };
    // Each text reads as an amount with five decimals. For example, `...0001` is 0.00001 and
    // `...0000100000000` is 1000. So 0.00001 * 1000 = 0.01, written `...0001000`, and 0.00001 *
    // 0.00001 truncates to zero. Also 0.00001 / 0.00001 = 1, written `...0100000`, and
    // 12345678901234567.89012 % 0.5 leaves 0.39012.
    const Case cases[] = {
        {"9999999999999999999999", "0000000000000000000001", "0000099999999999999999", nullptr, "0000000000000000000000"},
        {"9999999999999999999999", "1234567890123456789012", nullptr, "0000000000000000810000", "0123456879012345687903"},
        {"9999999999999999999999", "0000000000000100000000", nullptr, "0009999999999999999999", "0000000000000099999999"},
        {"9999999999999999999999", "0000314159265358979323", nullptr, "0000000000003183098861", "0000310583623688148909"},
        {"9999999999999999999999", "0000000000000000050000", "4999999999999999999999", nullptr, "0000000000000000049999"},
        {"9999999999999999999999", "5000000000000000000000", nullptr, "0000000000000000199999", "4999999999999999999999"},
        {"0000000000000000000001", "0000000000000000000001", "0000000000000000000000", "0000000000000000100000", "0000000000000000000000"},
        {"0000000000000000000001", "1234567890123456789012", "0000012345678901234567", "0000000000000000000000", "0000000000000000000001"},
        {"0000000000000000000001", "0000000000000100000000", "0000000000000000001000", "0000000000000000000000", "0000000000000000000001"},
        {"0000000000000000000001", "0000314159265358979323", "0000000003141592653589", "0000000000000000000000", "0000000000000000000001"},
        {"0000000000000000000001", "0000000000000000050000", "0000000000000000000000", "0000000000000000000002", "0000000000000000000001"},
        {"0000000000000000000001", "5000000000000000000000", "0000050000000000000000", "0000000000000000000000", "0000000000000000000001"},
        {"1234567890123456789012", "0000000000000000000001", "0000012345678901234567", nullptr, "0000000000000000000000"},
        {"1234567890123456789012", "1234567890123456789012", nullptr, "0000000000000000100000", "0000000000000000000000"},
        {"1234567890123456789012", "0000000000000100000000", nullptr, "0001234567890123456789", "0000000000000056789012"},
        {"1234567890123456789012", "0000314159265358979323", nullptr, "0000000000000392975164", "0000236136528027028945"},
        {"1234567890123456789012", "0000000000000000050000", "0617283945061728394506", "2469135780246913578024", "0000000000000000039012"},
        {"1234567890123456789012", "5000000000000000000000", nullptr, "0000000000000000024691", "1234567890123456789012"},
        {"0000000000000100000000", "0000000000000000000001", "0000000000000000001000", "0000000010000000000000", "0000000000000000000000"},
        {"0000000000000100000000", "1234567890123456789012", nullptr, "0000000000000000000000", "0000000000000100000000"},
        {"0000000000000100000000", "0000000000000100000000", "0000000000100000000000", "0000000000000000100000", "0000000000000000000000"},
        {"0000000000000100000000", "0000314159265358979323", "0314159265358979323000", "0000000000000000000000", "0000000000000100000000"},
        {"0000000000000100000000", "0000000000000000050000", "0000000000000050000000", "0000000000000200000000", "0000000000000000000000"},
        {"0000000000000100000000", "5000000000000000000000", nullptr, "0000000000000000000000", "0000000000000100000000"},
        {"0000314159265358979323", "0000000000000000000001", "0000000003141592653589", nullptr, "0000000000000000000000"},
        {"0000314159265358979323", "1234567890123456789012", nullptr, "0000000000000000000025", "0000314159265358979323"},
        {"0000314159265358979323", "0000000000000100000000", "0314159265358979323000", "0000000314159265358979", "0000000000000058979323"},
        {"0000314159265358979323", "0000314159265358979323", nullptr, "0000000000000000100000", "0000000000000000000000"},
        {"0000314159265358979323", "0000000000000000050000", "0000157079632679489661", "0000628318530717958646", "0000000000000000029323"},
        {"0000314159265358979323", "5000000000000000000000", nullptr, "0000000000000000000006", "0000314159265358979323"},
        {"0000000000000000050000", "0000000000000000000001", "0000000000000000000000", "0000000000005000000000", "0000000000000000000000"},
        {"0000000000000000050000", "1234567890123456789012", "0617283945061728394506", "0000000000000000000000", "0000000000000000050000"},
        {"0000000000000000050000", "0000000000000100000000", "0000000000000050000000", "0000000000000000000050", "0000000000000000050000"},
        {"0000000000000000050000", "0000314159265358979323", "0000157079632679489661", "0000000000000000000000", "0000000000000000050000"},
        {"0000000000000000050000", "0000000000000000050000", "0000000000000000025000", "0000000000000000100000", "0000000000000000000000"},
        {"0000000000000000050000", "5000000000000000000000", "2500000000000000000000", "0000000000000000000000", "0000000000000000050000"},
        {"5000000000000000000000", "0000000000000000000001", "0000050000000000000000", nullptr, "0000000000000000000000"},
        {"5000000000000000000000", "1234567890123456789012", nullptr, "0000000000000000405000", "0061728439506172843952"},
        {"5000000000000000000000", "0000000000000100000000", nullptr, "0005000000000000000000", "0000000000000000000000"},
        {"5000000000000000000000", "0000314159265358979323", nullptr, "0000000000001591549430", "0000155291811844074455"},
        {"5000000000000000000000", "0000000000000000050000", "2500000000000000000000", nullptr, "0000000000000000000000"},
        {"5000000000000000000000", "5000000000000000000000", nullptr, "0000000000000000100000", "0000000000000000000000"},

    };
    // Each pair goes through all three operations, reusing the same output.
    for (const Case& c : cases) {
        money::Digits a = digits_from(c.a), b = digits_from(c.b), out;
        bool fits = money::multiply_magnitudes(a, b, &out);
        EXPECT_EQ(fits, c.product != nullptr) << c.a << " * " << c.b;
        // Checking the expected pointer as well means that a fit wrongly reported for an overflow
        // case never compares the output with a null text.
        if (fits && c.product) {
            EXPECT_EQ(text_of_digits(out), c.product) << c.a << " * " << c.b;
        }
        // Every divisor in the table is non-zero, so division by zero is not exercised here.
        fits = money::divide_magnitudes(a, b, &out);
        EXPECT_EQ(fits, c.quotient != nullptr) << c.a << " / " << c.b;
        if (fits && c.quotient) {
            EXPECT_EQ(text_of_digits(out), c.quotient) << c.a << " / " << c.b;
        }
        // The remainder is checked unconditionally. It never exceeds the dividend, so it always
        // fits.
        money::remainder_magnitudes(a, b, &out);
        EXPECT_EQ(text_of_digits(out), c.remainder) << c.a << " % " << c.b;
    }
}

TEST(MoneyTest, AddAndSubtractCarryAndBorrow) {
    money::Digits out;
    // ASSERT, so the carry result below is read only when the addition reported success. The
    // single carry must ripple through all 21 nines.
    ASSERT_TRUE(money::add_magnitudes(digits_from("0999999999999999999999"), digits_from("0000000000000000000001"),
                                      &out));
    EXPECT_EQ(text_of_digits(out), "1000000000000000000000");
    // The sum would need a 23rd digit, so the addition must report failure. The next call checks
    // the same at the largest magnitude.
    EXPECT_FALSE(money::add_magnitudes(digits_from("9000000000000000000000"), digits_from("1000000000000000000000"),
                                       &out));
    EXPECT_FALSE(money::add_magnitudes(digits_from("9999999999999999999999"), digits_from("0000000000000000000001"),
                                       &out));
    // The borrow must ripple from the lowest digit through every zero up to the top.
    money::subtract_magnitudes(digits_from("1000000000000000000000"), digits_from("0000000000000000000001"), &out);
    EXPECT_EQ(text_of_digits(out), "0999999999999999999999");
    // Zero counts as one significant digit, not none.
    EXPECT_EQ(money::significant_digits(digits_from("0000000000000000000000")), 1);
    // Leading zeros are not counted, so 120 has three significant digits.
    EXPECT_EQ(money::significant_digits(digits_from("0000000000000000000120")), 3);
    EXPECT_EQ(money::compare_magnitudes(digits_from("0000000000000000000120"), digits_from("0000000000000000000121")), -1);
}

// The payload: byte 0 the currency, bytes 1-11 the digits two a byte, high
// nibble first; the sign in header bit 14.
TEST(MoneyTest, CellLayout) {
    // Two digits per byte: bytes 7 to 9 hold 0,1 | 2,3 | 4,5, which become digits 14 to 19 of 22.
    // That is 12.34500.
    const uint8_t packed[11] = {0, 0, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0};
    Cell c;
    // Arguments are the cell, negative, the currency position and the packed digits. Position 155
    // is USD, as CurrencyIndex confirms.
    money::init_cell(&c, true, 155, packed);
    EXPECT_EQ(c.header, uint32_t(T_MONEY) | 0x4000u);
    // Payload byte 0 sits at cell byte 4, after the 32-bit header.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&c)[4], 155);
    // Packed byte i lands at cell byte 5 + i, so packed[7] = 0x01 is at byte 12.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&c)[12], 0x01);
    EXPECT_EQ(text_of_digits(money::digits_of(&c)), "0000000000000001234500");
    // The minus comes before the currency code, and the code comes before '$'.
    EXPECT_EQ(mold_all(c), "-USD$12.34500");
    EXPECT_EQ(money::sign_of(&c), -1);
    Cell same = money_of("-USD$12.345");
    // `c` was not zeroed before `init_cell`, so the whole-cell comparison with the zeroed, scanned
    // cell requires both paths to leave every byte the same.
    EXPECT_EQ(std::memcmp(&same, &c, sizeof c), 0);
    // A zero amount is never negative, whatever its sign bit says.
    const uint8_t zero[11] = {};
    // Currency 0 molds with no code before the '$'.
    money::init_cell(&c, true, 0, zero);
    EXPECT_EQ(money::sign_of(&c), 0);
    // The minus is dropped for zero as well.
    EXPECT_EQ(mold_all(c), "$0.00000");
}

// Positions in the list (python3: codes.index(code) + 1).
TEST(MoneyTest, CurrencyIndex) {
    struct Case {
        const char* code;
        int32_t index;
    };
    // Lookup ignores case ("usd", "Zel") and accepts only exact three-letter codes. Positions
    // start at 1, and -1 means the code is not in the list.
    const Case cases[] = {{"AED", 1}, {"EUR", 47}, {"usd", 155}, {"Zel", 123}, {"ZMW", 170},
                          {"XYZ", -1}, {"US", -1}, {"USDX", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(money::currency_index(c.code, uint32_t(std::strlen(c.code))), c.index) << c.code;
    // `currency_code` gives three characters with no terminator, hence the explicit length.
    EXPECT_STREQ(std::string(money::currency_code(47), 3).c_str(), "EUR");
}

TEST(MoneyTest, SplitMoneyText) {
    struct Case {
        const char* text;
        bool lexer_form;
        bool ok;
        const char* integer;  // significant digits
        const char* fraction;
        bool negative;
    };
    // In lexer form the '$' is required and a comma may mark the decimals. Otherwise a bare number
    // is allowed but a comma is not. A currency code needs the '$' in both forms. Apostrophes
    // group only integer digits, singly and between digits. The integer part keeps only
    // significant digits, so "$007" gives "7" and "$0,25" gives "".
    const Case cases[] = {
        {"$1.50", true, true, "1", "50", false},
        {"-USD$1'000.5", true, true, "1000", "5", true},
        {"+eur$0,25", true, true, "", "25", false},
        {"$0,25", false, false, "", "", false},
        {"1.5", false, true, "1", "5", false},
        {"1.5", true, false, "", "", false},
        {"$007", true, true, "7", "", false},
        {"$1.1234567", false, true, "1", "12345", false},
        {"US$1", false, false, "", "", false},
        {"USD1", false, false, "", "", false},
        {"$1.", false, false, "", "", false},
        {"$.5", false, false, "", "", false},
        {"$'1", false, false, "", "", false},
        {"$1'", false, false, "", "", false},
        {"$1''0", false, false, "", "", false},
        {"$1.5'0", false, false, "", "", false},
        {"$1.2.3", false, false, "", "", false},
        {"$", false, false, "", "", false},
        {"", false, false, "", "", false},
    };
    for (const Case& c : cases) {
        lexer::MoneyText m;
        bool ok = lexer::split_money(reinterpret_cast<const uint8_t*>(c.text), 0, uint32_t(std::strlen(c.text)), 1,
                                     c.lexer_form, &m);
        // ASSERT, so a wrong verdict stops the test before the fields of `m` are read.
        ASSERT_EQ(ok, c.ok) << c.text;
        if (!ok) continue;
        EXPECT_EQ(std::string(m.integer, m.integer_count), c.integer) << c.text;
        // The fraction may hold more than five digits, as in "$1.1234567". Only the first five are
        // compared.
        EXPECT_EQ(std::string(m.fraction, std::min(m.fraction_count, 5u)), c.fraction) << c.text;
        EXPECT_EQ(m.negative, c.negative) << c.text;
    }
}

// Texts of 2- and 4-byte units scan as their 1-byte spelling does.
TEST(MoneyTest, ScanMoneyAnyUnit) {
    const char* text = "-EUR$1'234.5";
    uint32_t n = uint32_t(std::strlen(text));
    uint16_t wide[16];
    uint32_t wider[16];
    // The text is ASCII, so each byte widened to a 16- or 32-bit unit keeps its value. The 16-unit
    // buffers hold the 12 units.
    for (uint32_t i = 0; i < n; i++) wide[i] = wider[i] = uint8_t(text[i]);
    Cell c2{}, c4{};
    int32_t error2, error4;
    // The text is still passed as a byte pointer. The length `n` counts units, and the last
    // argument gives the unit size.
    lexer::scan_money(reinterpret_cast<const uint8_t*>(wide), 0, n, 2, &c2, &error2);
    lexer::scan_money(reinterpret_cast<const uint8_t*>(wider), 0, n, 4, &c4, &error4);
    ASSERT_EQ(error2, 0);
    ASSERT_EQ(error4, 0);
    // The grouping apostrophe is dropped, and the fraction is padded to five places.
    EXPECT_EQ(mold_all(c2), "-EUR$1234.50000");
    // Both cells start zeroed, so equal bytes show that the unit size does not affect the result.
    EXPECT_EQ(std::memcmp(&c2, &c4, sizeof c2), 0);
    Cell bad{};
    int32_t error;
    // 18 integer digits exceed the 17 left beside five decimals in 22, so the scan reports -1.
    lexer::scan_money(reinterpret_cast<const uint8_t*>("$123456789012345678"), 0, 19, 1, &bad, &error);
    EXPECT_EQ(error, -1);
}

// python3: repr(float(Decimal(text))), and Decimal(repr(x)) for the floats.
TEST(MoneyTest, FloatConversions) {
    struct Case {
        const char* money;
        double d;
    };
    // The floats are the nearest doubles to the decimal texts, such as 2.675. The largest case has
    // the most integer digits that still convert.
    const Case cases[] = {
        {"$0.1", 0.1},
        {"-$1234.5", -1234.5},
        {"$2.675", 2.675},
        {"$0.00001", 1e-05},
        {"$99999999999999984", 9.999999999999998e+16},
        {"$12345678901.23456", 12345678901.23456},
        {"$0", 0.0},
    };
    for (const Case& c : cases) {
        // The cast binds the temporary returned by `money_of` so its address can be passed.
        EXPECT_EQ(money::as_float(&static_cast<const Cell&>(money_of(c.money))), c.d) << c.money;
        Cell m;
        // The round trip float to money to float must give back the same double.
        money::of_float(&m, c.d, true);
        EXPECT_EQ(money::as_float(&m), c.d) << c.money;
    }
    // 1e17 needs an 18th integer digit. NaN and both infinities also count as too large.
    EXPECT_TRUE(money::is_float_too_large(1e17));
    EXPECT_TRUE(money::is_float_too_large(NAN));
    EXPECT_TRUE(money::is_float_too_large(-INFINITY));
    EXPECT_FALSE(money::is_float_too_large(9.999999999999998e+16));
    // A non-zero value below the smallest unit of 0.00001 is too small. Zero and 0.00001 itself
    // are not.
    EXPECT_TRUE(money::is_float_too_small(-9.9e-06));
    EXPECT_FALSE(money::is_float_too_small(0.0));
    EXPECT_FALSE(money::is_float_too_small(1e-05));
}

TEST(MoneyTest, IntegerConversions) {
    // The limits of int32 are included to check that both ends convert exactly.
    for (int32_t v : {0, 1, -1, 2147483647, INT32_MIN, 1000000}) {
        Cell m;
        money::of_integer(&m, v);
        EXPECT_EQ(money::as_integer(&m), v);
        // The negation is done in int64_t because negating INT32_MIN overflows int32.
        EXPECT_EQ(mold_all(m), (v < 0 ? "-$" + std::to_string(-int64_t(v)) : "$" + std::to_string(v)) + ".00000");
    }
    // 2147483648 is one above INT32_MAX, so `as_integer` must raise `script_type_limit`.
    Cell big = money_of("$2147483648");
    EXPECT_TRUE(test_support::raises(Err::script_type_limit, [&] { money::as_integer(&big); }));
}

}  // namespace
}  // namespace zel
