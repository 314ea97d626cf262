// Base-2, base-16, base-58 and base-64 encoders and decoders, against the RFC
// 4648 vectors and coreutils base64/basenc (base 58 against a python3 big-
// integer conversion).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datatypes/base_codecs.h"
#include "kernel/memory.h"
#include "test_values.h"

using namespace zel;

namespace {

using test_values::run;
using test_values::run_lines;

using Bytes = std::vector<uint8_t>;
// The order of these names must match the order of the function tables in encode and decode,
// because a Base value is used directly as the index into them.
enum Base { B2, B16, B58, B64 };

// Copies each char of the string as one byte, so the text vectors can be fed to the encoders.
Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Looks up the encoder and its size function by the Base index, writes into a string sized by that
// function, then cuts the string to the end the encoder reports. For example, "f" in base 64 gives
// four characters, "Zg==".
std::string encode(Base base, const Bytes& in) {
    static uint8_t* (*const encoders[])(uint8_t*, const uint8_t*, uint32_t) = {
        binary::encode_base2, binary::encode_base16, binary::encode_base58, binary::encode_base64};
    static uint64_t (*const sizes[])(uint32_t) = {binary::base2_size, binary::base16_size, binary::base58_size,
                                                 binary::base64_size};
    uint32_t n = uint32_t(in.size());
    // The size function gives the room the encoder may need for n input bytes. The string is
    // zero-filled to that length before the encoder writes into its storage.
    std::string out(size_t(sizes[base](n)), '\0');
    uint8_t* start = reinterpret_cast<uint8_t*>(out.data());
    // The encoder answers the address just past its last output byte, so the pointer difference is
    // the real encoded length.
    uint8_t* end = encoders[base](start, in.data(), n);
    out.resize(size_t(end - start));
    return out;
}

// Decodes text held in units of the given size; "invalid" when the decoder
// answers no binary.
std::string decode(Base base, const std::u32string& text, uint32_t unit = 1) {
    static Node (*const decoders[])(const uint8_t*, uint32_t, uint32_t) = {
        binary::decode_base2, binary::decode_base16, binary::decode_base58, binary::decode_base64};
    // Each code point is laid out in unit bytes by string::put_char. This lets the same text reach
    // the decoder as 1-, 2- or 4-byte storage.
    std::vector<uint8_t> units(text.size() * unit);
    for (size_t i = 0; i < text.size(); i++) string::put_char(units.data() + i * unit, unit, text[i]);
    // The count passed is in characters, not bytes. The unit width tells the decoder how to step
    // through the storage.
    Node n = decoders[base](units.data(), uint32_t(text.size()), unit);
    // A null node is how a decoder reports rejected input. It becomes the marker text so that
    // tests compare strings only.
    if (!n) return "invalid";
    SeriesBuffer* b = node::buffer(n);
    return std::string(series::raw_bytes(b), series::tail_ptr(b));
}

// Widens each byte of ASCII text to one code point, for the decoders' input.
std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// Writes each byte as two uppercase hex digits, the form the base16 encoder emits and basenc
// --base16 -d reads back; {0x0A, 0xFF} gives "0AFF".
std::string hex(const Bytes& b) {
    std::string s;
    for (uint8_t c : b) {
        char d[3];
        std::snprintf(d, sizeof d, "%02X", c);
        s += d;
    }
    return s;
}

// Deterministic sample inputs of lengths 0 to 70, leading zero bytes included.
std::vector<Bytes> samples() {
    std::vector<Bytes> out;
    uint32_t x = 12345;
    // The step grows as 1 + len / 8, so the lengths run 0 to 8, then 10, 12, 14, 16, 19, 22, 25,
    // 29, 33, 38, 43, 49, 56 and 64. The next step would reach 73, which ends the loop.
    for (uint32_t len = 0; len <= 70; len += 1 + len / 8) {
        Bytes b(len);
        for (auto& c : b) {
            // A linear congruential step from a fixed seed makes every call answer the same
            // samples. AgainstCoreutils relies on this when it calls samples() twice and pairs the
            // results by position.
            x = x * 1103515245 + 12345;
            c = uint8_t(x >> 16);
        }
        // Lengths 3, 6, 12 and 33 get two leading zero bytes, which base 58 must write as leading
        // '1' digits.
        if (len % 3 == 0 && len > 1) b[0] = b[1] = 0;
        out.push_back(b);
    }
    return out;
}

}  // namespace

TEST(BaseCodecs, Rfc4648Vectors) {
    struct Case {
        const char* in;
        const char* b64;
        const char* b16;
    };
    const Case cases[] = {
        {"", "", ""},           {"f", "Zg==", "66"},           {"fo", "Zm8=", "666F"},
        {"foo", "Zm9v", "666F6F"}, {"foob", "Zm9vYg==", "666F6F62"}, {"fooba", "Zm9vYmE=", "666F6F6261"},
        {"foobar", "Zm9vYmFy", "666F6F626172"},
    };
    // Each vector is checked in both directions for base 64 and base 16. The expected base16 text
    // is uppercase.
    for (const Case& c : cases) {
        EXPECT_EQ(encode(B64, to_bytes(c.in)), c.b64);
        EXPECT_EQ(encode(B16, to_bytes(c.in)), c.b16);
        EXPECT_EQ(decode(B64, wide(c.b64)), c.in);
        EXPECT_EQ(decode(B16, wide(c.b16)), c.in);
    }
}

TEST(BaseCodecs, AgainstCoreutils) {
    std::vector<std::string> hexes;
    for (const Bytes& b : samples()) hexes.push_back(hex(b));
    // One shell for every sample, a line each.
    auto coreutils = [&](const char* encoder) {
        // A single sh -c run loops over its positional arguments, which are the hex strings; the
        // trailing "sh" fills $0. Each argument is turned back into bytes and piped to the
        // encoder, and echo ends each result with a new line, so run_lines can answer one line per
        // sample.
        return run_lines(std::string("sh -c 'for h; do printf %s \"$h\" | basenc --base16 -d | ") + encoder +
                             "; echo; done' sh",
                         hexes);
    };
    // -w0 turns off line wrapping, so each sample's encoding stays on one line.
    std::vector<std::string> b64s = coreutils("base64 -w0"), b2s = coreutils("basenc --base2msbf -w0");
    size_t i = 0;
    for (const Bytes& b : samples()) {
        const std::string &b64 = b64s[i], &b2 = b2s[i];
        i++;
        EXPECT_EQ(encode(B64, b), b64) << hex(b);
        EXPECT_EQ(encode(B2, b), b2) << hex(b);
        std::string raw(b.begin(), b.end());
        EXPECT_EQ(decode(B64, wide(b64)), raw);
        EXPECT_EQ(decode(B2, wide(b2)), raw);
        // Base 16 is only round-tripped here, using hex() as the reference text.
        EXPECT_EQ(decode(B16, wide(hex(b))), raw);
    }
}

TEST(BaseCodecs, Base58AgainstPython) {
    // A fixed vector is checked before the generated ones.
    EXPECT_EQ(encode(B58, to_bytes("Hello World!")), "2NEpo7TZRRrLZSi2U");
    // The script reads the bytes as one big-endian integer and uses divmod by 58 to take digits
    // from the least significant end. It then prefixes one '1' for each leading zero byte. Empty
    // input leaves n at zero and gives an empty line.
    const char* script =
        "python3 -c \"import sys\n"
        "A='123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
        "for h in sys.argv[1:]:\n"
        "  b=bytes.fromhex(h); n=int.from_bytes(b,'big'); s=''\n"
        "  while n: n,r=divmod(n,58); s=A[r]+s\n"
        "  print('1'*(len(b)-len(b.lstrip(bytes(1))))+s)\"";
    std::vector<std::string> hexes;
    for (const Bytes& b : samples()) hexes.push_back(hex(b));
    std::vector<std::string> expected = run_lines(script, hexes);
    size_t i = 0;
    for (const Bytes& b : samples()) {
        EXPECT_EQ(encode(B58, b), expected[i]) << hex(b);
        EXPECT_EQ(decode(B58, wide(expected[i])), std::string(b.begin(), b.end()));
        i++;
    }
}

TEST(BaseCodecs, Base58Edges) {
    EXPECT_EQ(encode(B58, {}), "");
    // The two zero bytes give two '1' digits ahead of the digits for 0x010203. Only those first
    // three characters are checked.
    EXPECT_EQ(encode(B58, {0, 0, 1, 2, 3}).substr(0, 3), "11L");
    // An all-zero input is the number zero, so only the '1' prefix remains.
    EXPECT_EQ(encode(B58, {0, 0}), "11");
    EXPECT_EQ(decode(B58, U"1"), std::string(1, '\0'));
    EXPECT_EQ(decode(B58, U"2NEpo7TZRRrLZSi2U"), "Hello World!");
    // Blanks and new lines between digits are skipped.
    EXPECT_EQ(decode(B58, U"2NEpo 7TZRR\nrLZSi2U"), "Hello World!");
    EXPECT_EQ(decode(B58, U"2NEpo7TZRRrLZSi2U\u00E9garbage"), "Hello World!");  // above 127 ends the text
    // The script's alphabet has no '0', no 'l' and no '=', so each of these one-character texts is
    // rejected.
    EXPECT_EQ(decode(B58, U"0"), "invalid");
    EXPECT_EQ(decode(B58, U"l"), "invalid");
    EXPECT_EQ(decode(B58, U"="), "invalid");
}

TEST(BaseCodecs, Base64Edges) {
    struct Case {
        std::u32string text;
        std::string expected;
    };
    // The cases show what base 64 decoding accepts. Blanks, tabs, new lines and an apostrophe are
    // skipped. Text without padding that ends after one character's worth of bits answers empty.
    // Anything after the padding is ignored. ';' starts a comment to the end of the line. Unlike
    // base 58, a code point above 127 is rejected here instead of ending the text.
    const Case cases[] = {
        {U"TWFu", "Man"},         {U"TWE=", "Ma"},        {U"TQ==", "M"},
        {U"TW Fu", "Man"},        {U"TW\tFu", "Man"},     {U"TW\nFu", "Man"},
        {U"TW'Fu", "Man"},        {U"TQ", ""},            {U"T===", "invalid"},
        {U"=", "invalid"},        {U"TQ==garbage!", "M"}, {U"TW*u", "invalid"},
        {U"TWFu;comment\nTWFu", "ManMan"}, {U"TWFu;comment", "Man"},
        {U"TWFu\u00E9", "invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(B64, c.text), c.expected);
    EXPECT_EQ(encode(B64, to_bytes("Man")), "TWFu");
    EXPECT_EQ(encode(B64, to_bytes("Ma")), "TWE=");
    EXPECT_EQ(encode(B64, to_bytes("M")), "TQ==");
    // base64_digits maps a byte to its digit value, or to the blank or invalid marker that the
    // decoder tests for.
    EXPECT_EQ(binary::base64_digits[uint8_t('A')], 0);
    EXPECT_EQ(binary::base64_digits[uint8_t('/')], 63);
    EXPECT_EQ(binary::base64_digits[uint8_t(' ')], binary::BASE64_BLANK);
    EXPECT_EQ(binary::base64_digits[uint8_t('*')], binary::BASE64_INVALID);
}

TEST(BaseCodecs, Base16Edges) {
    struct Case {
        std::u32string text;
        std::string expected;
    };
    // Lowercase digits and blanks are accepted. An odd digit count drops the last nibble, so "ABC"
    // gives one byte. 'G' is rejected, and ';' comments run to the end of the line.
    const Case cases[] = {
        {U"0a ff", "\x0A\xFF"},
        {U"ABC", "\xAB"},
        {U"0G", "invalid"},
        {U"", ""},
        {U"41;x\n42", "AB"},
        // code points above 127 are not digits, whatever their low seven bits
        {U"4\u00B1", "invalid"},
        {U"\u0131\u0131", "invalid"},
        {U"4\U00010031", "invalid"},
    };
    for (const Case& c : cases) {
        for (uint32_t unit : {1u, 2u, 4u}) {
            bool fits = true;
            for (char32_t ch : c.text) fits &= unit == 4 || ch < (unit == 1 ? 0x100u : 0x10000u);
            if (fits) {
                EXPECT_EQ(decode(B16, c.text, unit), c.expected) << unit;
            }
        }
    }
}

TEST(BaseCodecs, Base2Edges) {
    // The ';' comment runs to the new line, leaving eight bits for one byte.
    EXPECT_EQ(decode(B2, U"00000001 ; one\n"), "\x01");
    EXPECT_EQ(decode(B2, U"0000 0001 0100 0001"), "\x01" "A");
    // Four bits are not a whole byte and are rejected, whereas base 16 drops an odd nibble.
    EXPECT_EQ(decode(B2, U"0101"), "invalid");
    EXPECT_EQ(decode(B2, U"00000002"), "invalid");
    // Bits are written most significant first.
    EXPECT_EQ(encode(B2, {0x81}), "10000001");
}
