// binary!: the byte-buffer interface, conversion of values to bytes, mold,
// comparison, the bitwise actions, append/insert/change and trim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/series.h"
#include "core/stack.h"
#include "core/string.h"
#include "core/word.h"
#include "datatypes/binary.h"
#include "kernel/memory.h"
#include "tests/unit/test_support.h"
#include "tests/unit/test_values.h"

using namespace zel;

namespace {

using test_values::binary_of;
using test_values::integer;
using test_values::text;
using test_values::utf8_of;

using Bytes = std::vector<uint8_t>;

// Copies from the cell's head address for its length, so it reads from the series index on. Tests
// reset the index to 0 before reading a whole buffer.
Bytes bytes_of(const Cell& c) {
    const uint8_t* p = binary::head_address(&c);
    return Bytes(p, p + binary::length(&c));
}

// Molds into a fresh string buffer and answers it as UTF-8. flat and indent pass straight through
// to binary::mold.
std::string mold(Cell v, bool flat = false, int32_t indent = 0) {
    Cell buffer;
    string::write_cell(&buffer, 16);
    binary::mold(&v, &buffer, false, false, flat, nullptr, 0x7FFFFFFF, indent);
    return utf8_of(buffer);
}

// Runs a frame action on two arguments and answers its result slot.
Cell call2(void (*fn)(), const Cell& a, const Cell& b) {
    // The caller's frame base is saved, so nesting this inside another frame leaves that frame
    // intact.
    Cell* saved_base = stack::reg.base;
    Cell* base = stack::reg.top;
    // The new frame starts at the current top, so the two pushed arguments occupy the first two
    // slots of the frame.
    stack::reg.base = base;
    stack::push(&a);
    stack::push(&b);
    fn();
    // The action leaves its result in the frame's first slot, where the first argument was.
    Cell r = *base;
    // Dropping the frame and restoring the base keeps the stack balanced. Without this, each call
    // would leave its arguments pushed.
    stack::reg.top = base;
    stack::reg.base = saved_base;
    return r;
}

// Builds a datatype cell for binary! and converts spec to it, as TO BINARY! would.
const Cell* to_binary(Cell spec) {
    Cell type;
    cell::make_datatype(&type, T_BINARY);
    return binary::to(&type, &spec, T_BINARY);
}

TEST(Binary, ToBinaryOfScalarsAndText) {
    Cell one = integer(1), minus = integer(-1), f, c, e = text("\xC3\xA9");
    cell::make_float(&f, 1.0);
    cell::make_char(&c, 0xE9);
    struct Case {
        Cell spec;
        Bytes expected;
    };
    // Integers give four big-endian bytes, and -1 gives four 0xFF bytes. A float gives its
    // eight-byte IEEE-754 double big-endian. A char gives its UTF-8 bytes, the same as the
    // equivalent text. A file gives its spelling, and a binary gives its bytes from its index on.
    const Case cases[] = {
        {one, {0, 0, 0, 1}},
        {minus, {0xFF, 0xFF, 0xFF, 0xFF}},
        {f, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {c, {0xC3, 0xA9}},
        {e, {0xC3, 0xA9}},
        {text("ab/c", T_FILE), {'a', 'b', '/', 'c'}},
        {binary_of({1, 2, 3}, 1), {2, 3}},
    };
    for (const Case& k : cases) EXPECT_EQ(bytes_of(*to_binary(k.spec)), k.expected);
}

TEST(Binary, ToBinaryOfBlocksIssuesAndErrors) {
    Cell block;
    cell::make_series(&block, T_BLOCK, series::new_cells(4));
    Cell* p = block::append_slot(&block);
    cell::make_integer(p, 65);
    p = block::append_slot(&block);
    *p = text("bc");
    p = block::append_slot(&block);
    *p = binary_of({0xFF});
    // Inside a block, the integer 65 becomes the single byte 'A', unlike a lone integer, which
    // gives four bytes. Text and binary elements add their bytes in order.
    EXPECT_EQ(bytes_of(*to_binary(block)), (Bytes{'A', 'b', 'c', 0xFF}));

    Cell issue = word::intern_as("0aff", T_ISSUE);
    // An issue spelled in hex digits is decoded as base 16.
    EXPECT_EQ(bytes_of(*to_binary(issue)), (Bytes{0x0A, 0xFF}));
    Cell bad_issue = word::intern_as("0g", T_ISSUE);
    // 'g' is not a hex digit, so the issue is refused as invalid data, and none is not convertible
    // at all.
    EXPECT_TRUE(test_support::raises(Err::script_invalid_data, [&] { to_binary(bad_issue); }));
    EXPECT_TRUE(test_support::raises(Err::script_bad_to_arg, [&] { to_binary(statics::none_cell); }));
    Cell big = block;
    // The block now ends in 256, which no single byte holds, so the conversion is refused with an
    // argument error.
    cell::make_integer(block::append_slot(&big), 256);
    EXPECT_TRUE(test_support::raises(Err::script_invalid_arg, [&] { to_binary(big); }));
    Cell self;
    cell::make_series(&self, T_BLOCK, series::new_cells(2));
    *block::append_slot(&self) = self;  // a block that holds itself
    // A block that holds itself must end in a depth error instead of endless recursion.
    EXPECT_TRUE(test_support::raises(Err::internal_too_deep, [&] { to_binary(self); }));
}

TEST(Binary, MoldBreaksLinesFrom31Bytes) {
    std::string z30;
    for (int i = 0; i < 30; i++) z30 += "5A";
    std::string z31 = z30 + "5A", z32 = z31 + "5A";
    EXPECT_EQ(mold(binary_of({})), "#{}");
    EXPECT_EQ(mold(binary_of({0x01, 0xAB})), "#{01AB}");
    // Up to 30 bytes stay on the brace line.
    EXPECT_EQ(mold(binary_of(Bytes(30, 0x5A))), "#{" + z30 + "}");
    // From 31 bytes the hex goes onto its own line, indented four spaces, and the closing brace
    // returns to the margin.
    EXPECT_EQ(mold(binary_of(Bytes(31, 0x5A))), "#{\n    " + z31 + "\n}");
    // Exactly 32 bytes fill one line, and the closing brace is then indented.
    EXPECT_EQ(mold(binary_of(Bytes(32, 0x5A))), "#{\n    " + z32 + "\n    }");
    // Lines hold 32 bytes, so a 33rd starts a second line.
    EXPECT_EQ(mold(binary_of(Bytes(33, 0x5A))), "#{\n    " + z32 + "\n    5A\n}");
    // An indent of 1 adds four more spaces to the hex line and indents the closing brace.
    EXPECT_EQ(mold(binary_of(Bytes(31, 0x5A)), false, 1), "#{\n        " + z31 + "\n    }");
    // With flat, even 36 bytes stay on one line.
    EXPECT_EQ(mold(binary_of(Bytes(36, 0x5A)), true), "#{" + z32 + "5A5A5A5A}");
    Cell form_buffer;
    string::write_cell(&form_buffer, 16);
    Cell v = binary_of({0x0A, 0xFF});
    // form writes the same #{...} hex for a short binary.
    binary::form(&v, &form_buffer, nullptr, 100);
    EXPECT_EQ(utf8_of(form_buffer), "#{0AFF}");
}

TEST(Binary, CompareOrdersBytesAndEqualityNeedsEqualLengths) {
    struct Case {
        Bytes a, b;
        int32_t op, expected;
    };
    // For op 3, {1} orders before {1, 0} (-1) and {0xFF} after {0x01} (1), so bytes compare
    // unsigned. The other op codes answer 1 for the pair {1} and {1, 0}, and empty binaries answer
    // 0.
    const Case cases[] = {
        {{1}, {1, 0}, 3, -1}, {{1}, {1, 0}, 0, 1},  {{1}, {1, 0}, 1, 1},  {{1}, {1, 0}, 2, 1},
        {{1}, {1, 0}, 12, 1}, {{2}, {1, 0}, 3, 1},  {{0xFF}, {0x01}, 3, 1}, {{}, {}, 0, 0},
        {{7, 8}, {7, 8}, 0, 0}, {{7, 8}, {7, 8}, 9, -1},
    };
    for (const Case& k : cases) {
        Cell a = binary_of(k.a), b = binary_of(k.b);
        EXPECT_EQ(binary::compare(&a, &b, k.op), k.expected) << k.op;
    }
    Cell a = binary_of({1, 2});
    Cell same = a;
    // Under op 9, two binaries built apart with equal bytes answer -1, but a cell compared with a
    // copy of itself answers 0.
    EXPECT_EQ(binary::compare(&a, &same, 9), 0);
    Cell s = text("x");
    // A text operand is not compared as bytes, and the answer is -2.
    EXPECT_EQ(binary::compare(&a, &s, 0), -2);
}

TEST(Binary, MatchingAtTheHead) {
    Cell b = binary_of({'a', 'b', 0xC3, 0xA9});
    Cell ab = text("ab"), abe = text("ab\xC3\xA9"), ac = text("ac"), empty = text("");
    EXPECT_EQ(binary::compare_bytes(&b, &ab, 0, true), 0);
    // A text and a binary compare by the text's UTF-8 bytes, so "ab" plus é (C3 A9) matches the
    // binary at its head.
    EXPECT_EQ(binary::compare_bytes(&b, &abe, 0, true), 0);  // text matches by its UTF-8 bytes
    EXPECT_NE(binary::compare_bytes(&b, &ac, 0, true), 0);
    EXPECT_EQ(binary::compare_bytes(&b, &empty, 0, true), 0);
    // The same empty text answers 0 with a third argument of 0 and 1 with a third argument of 1.
    EXPECT_EQ(binary::compare_bytes(&b, &empty, 1, true), 1);
    Cell c;
    cell::make_char(&c, 'a');
    EXPECT_TRUE(binary::is_match_value(&b, &c, 0));
    cell::make_char(&c, 'b');
    // Only the head byte is tested against the char, so 'b' at the second position does not match.
    EXPECT_FALSE(binary::is_match_value(&b, &c, 0));
    Cell i = integer(97);
    // The integer 97 does not match, even though it equals the byte 'a'.
    EXPECT_FALSE(binary::is_match_value(&b, &i, 0));
}

TEST(Binary, BitwiseActions) {
    Cell ff = binary_of({0xFF}), f0f = binary_of({0x0F, 0x0F});
    // The result is as long as the longer operand, with the missing byte of the shorter one taken
    // as 0: AND gives 0x00 there, while OR and XOR give 0x0F.
    EXPECT_EQ(bytes_of(call2(binary::and_, ff, f0f)), (Bytes{0x0F, 0x00}));
    EXPECT_EQ(bytes_of(call2(binary::or_, ff, f0f)), (Bytes{0xFF, 0x0F}));
    EXPECT_EQ(bytes_of(call2(binary::xor_, ff, f0f)), (Bytes{0xF0, 0x0F}));
    EXPECT_EQ(bytes_of(call2(binary::xor_, f0f, ff)), (Bytes{0xF0, 0x0F}));
    EXPECT_EQ(bytes_of(ff), Bytes{0xFF});  // operands stay as they were
    Cell n = integer(1);
    // An integer is refused as the second operand of a bitwise action.
    EXPECT_TRUE(test_support::raises(Err::script_invalid_arg, [&] { call2(binary::and_, ff, n); }));
    Cell c = binary_of({0x00, 0x0F, 0xF0}, 1);
    // complement works from the index: the byte before index 1 stays 0x00, and the rest are
    // flipped.
    binary::complement(&c);
    cell::set_series_index(&c, 0);
    EXPECT_EQ(bytes_of(c), (Bytes{0x00, 0xF0, 0x0F}));
}

TEST(Binary, AppendAndInsert) {
    Cell s = binary_of({});
    Cell ab = binary_of({0xAB});
    // A repeat count of 3 appends the byte three times.
    binary::append(&s, &ab, -1, false, 3, true);
    EXPECT_EQ(bytes_of(s), (Bytes{0xAB, 0xAB, 0xAB}));

    Cell t = binary_of({1, 2});
    Cell minus = integer(-1);
    // -1 appended as a value adds one byte 0xFF, unlike TO BINARY!, which gives four.
    binary::append(&t, &minus, -1, false, 1, true);
    EXPECT_EQ(bytes_of(t), (Bytes{1, 2, 0xFF}));
    Cell big = integer(256);
    // 256 fits no byte, so the append is refused and the buffer is left unchanged, as the next
    // check shows.
    EXPECT_TRUE(test_support::raises(Err::script_invalid_arg, [&] { binary::append(&t, &big, -1, false, 1, true); }));
    EXPECT_EQ(bytes_of(t), (Bytes{1, 2, 0xFF}));
    Cell f;
    cell::make_float(&f, 1.5);
    // A float is refused with bad-to-arg here, although change writes a float's formed text.
    EXPECT_TRUE(test_support::raises(Err::script_bad_to_arg, [&] { binary::append(&t, &f, -1, false, 1, true); }));

    Cell u = binary_of({1, 2, 3}, 1);
    Cell xy = text("xy");
    // With the last argument false, the bytes go in at the index instead of the tail. The answer's
    // index lands just past them, at 1 + 2 = 3.
    const Cell* r = binary::append(&u, &xy, -1, false, 1, false);
    EXPECT_EQ(cell::series_index(r), 3u);
    Cell whole = *r;
    cell::set_series_index(&whole, 0);
    EXPECT_EQ(bytes_of(whole), (Bytes{1, 'x', 'y', 2, 3}));
    // append answers the series at its head
    Cell v = binary_of({1, 2}, 2);
    EXPECT_EQ(cell::series_index(binary::append(&v, &xy, -1, false, 1, true)), 0u);
}

TEST(Binary, InsertingABinaryIntoItself) {
    struct Case {
        int32_t at, from;
        Bytes expected;
    };
    // Each case inserts the binary into itself, reading from index from and writing at index at.
    // For example, at 1 from 2 inserts the single byte {3} before 2, giving {1, 3, 2, 3}. The
    // source bytes must be taken before the buffer shifts.
    const Case cases[] = {
        {0, 0, {1, 2, 3, 1, 2, 3}},
        {1, 0, {1, 1, 2, 3, 2, 3}},
        {0, 1, {2, 3, 1, 2, 3}},
        {1, 2, {1, 3, 2, 3}},
    };
    for (const Case& k : cases) {
        Cell s = binary_of({1, 2, 3}, k.at);
        Cell v = s;
        cell::set_series_index(&v, uint32_t(k.from));
        binary::append(&s, &v, -1, false, 1, false);
        cell::set_series_index(&s, 0);
        EXPECT_EQ(bytes_of(s), k.expected) << k.at << " " << k.from;
    }
}

// The two appends take the same block, but /part counts differently depending on /only.
TEST(Binary, AppendPartAndOnly) {
    Cell block;
    cell::make_series(&block, T_BLOCK, series::new_cells(4));
    *block::append_slot(&block) = text("abc");
    *block::append_slot(&block) = text("de");
    Cell s = binary_of({});
    binary::append(&s, &block, 1, false, 1, true);  // /part counts values
    EXPECT_EQ(bytes_of(s), (Bytes{'a', 'b', 'c'}));
    Cell t = binary_of({});
    binary::append(&t, &block, 4, true, 1, true);  // with /only it counts bytes
    EXPECT_EQ(bytes_of(t), (Bytes{'a', 'b', 'c', 'd'}));
}

TEST(Binary, Change) {
    Cell s = binary_of({1, 2, 3, 4}, 1);
    Cell f;
    cell::make_float(&f, 1.5);
    // The formed text "1.5" overwrites three bytes from index 1, and the answer's index is just
    // past it, at 4.
    const Cell* r = binary::change(&s, &f, -1, false, 1);  // a float writes its formed text
    EXPECT_EQ(cell::series_index(r), 4u);
    cell::set_series_index(&s, 0);
    EXPECT_EQ(bytes_of(s), (Bytes{1, '1', '.', '5'}));

    Cell t = binary_of({1, 2, 3, 4}, 1);
    Cell x = binary_of({9});
    // A part of 2 replaces two bytes, {2, 3}, with the one byte 9, so the buffer shrinks to three
    // bytes.
    binary::change(&t, &x, 2, false, 1);
    cell::set_series_index(&t, 0);
    EXPECT_EQ(bytes_of(t), (Bytes{1, 9, 4}));

    Cell u = binary_of({1, 2, 3, 4});
    Cell tail = u;
    cell::set_series_index(&tail, 2);
    // The source {3, 4} lies in the buffer being changed. Its bytes land over the head, and the
    // answer's index stops after them, at 2.
    EXPECT_EQ(cell::series_index(binary::change(&u, &tail, -1, false, 1)), 2u);  // a change from the buffer itself
    cell::set_series_index(&u, 0);
    EXPECT_EQ(bytes_of(u), (Bytes{3, 4, 3, 4}));

    Cell w = binary_of({1});
    Cell ab = binary_of({0xA, 0xB});
    // A repeat count of 2 writes {0xA, 0xB} twice, growing the one-byte buffer to four.
    binary::change(&w, &ab, -1, false, 2);
    cell::set_series_index(&w, 0);
    EXPECT_EQ(bytes_of(w), (Bytes{0xA, 0xB, 0xA, 0xB}));
}

TEST(Binary, Trim) {
    struct Case {
        Bytes start;
        bool head, tail, all;
        Bytes expected;
    };
    // With no flags, zero bytes are trimmed from both ends. all removes every zero byte, head
    // trims only leading zeros, and tail only trailing ones. An all-zero binary trims to empty.
    const Case cases[] = {
        {{0, 0, 1, 0}, false, false, false, {1}},
        {{0, 1, 0, 2, 0}, false, false, true, {1, 2}},
        {{0, 1, 0}, true, false, false, {1, 0}},
        {{0, 1, 0}, false, true, false, {0, 1}},
        {{0, 0}, false, false, false, {}},
    };
    for (const Case& k : cases) {
        Cell s = binary_of(k.start);
        binary::trim(&s, k.head, k.tail, false, false, k.all, nullptr);
        EXPECT_EQ(bytes_of(s), k.expected);
    }
    Cell s = binary_of({'a', 'b', 'a', 'c'});
    Cell with = text("a");
    // A with value removes each 'a' byte wherever it stands.
    binary::trim(&s, false, false, false, false, false, &with);
    EXPECT_EQ(bytes_of(s), (Bytes{'b', 'c'}));
    // The fourth flag is refused with internal-not-done.
    EXPECT_TRUE(test_support::raises(Err::internal_not_done,
                                     [&] { binary::trim(&s, false, false, true, false, false, nullptr); }));
}

TEST(Binary, ByteBufferInterface) {
    Cell c;
    binary::init_empty(&c, 0);
    EXPECT_EQ(binary::length(&c), 0u);
    EXPECT_TRUE(binary::is_at_tail(&c));
    // The integer is written as four big-endian bytes.
    binary::append_int32_be(0x01020304, &c);
    EXPECT_EQ(bytes_of(c), (Bytes{1, 2, 3, 4}));
    const uint8_t more[] = {9, 9};
    binary::insert_bytes(&c, 1, more, 2);
    EXPECT_EQ(bytes_of(c), (Bytes{1, 9, 9, 2, 3, 4}));
    // An overwrite at offset 5 of two bytes runs one byte past the old tail, so the length grows
    // from 6 to 7.
    binary::overwrite_bytes(&c, 5, more, 2);
    EXPECT_EQ(bytes_of(c), (Bytes{1, 9, 9, 2, 3, 9, 9}));
    // growing far past the capacity keeps every byte
    Bytes big(1000);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
    binary::overwrite_bytes(&c, 7, big.data(), uint32_t(big.size()));
    EXPECT_EQ(binary::length(&c), 1007u);
    EXPECT_EQ(binary::get_byte(&c, 1006), big.back());
    // The two bytes at offsets 3 and 4, {2, 3}, are copied from the buffer being inserted into and
    // land at the front.
    binary::insert_bytes(&c, 0, binary::head_address(&c) + 3, 2);  // from its own buffer
    EXPECT_EQ(Bytes(binary::head_address(&c), binary::head_address(&c) + 5), (Bytes{2, 3, 1, 9, 9}));
    cell::set_series_index(&c, 2);
    // Cutting at index 2 drops everything after the first two bytes.
    binary::cut_at_index(&c);
    EXPECT_TRUE(binary::is_at_tail(&c));
    cell::set_series_index(&c, 0);
    EXPECT_EQ(bytes_of(c), (Bytes{2, 3}));
    // From index 0 of two bytes, one step reaches index 1 and answers false. The next step reaches
    // the tail and answers true.
    EXPECT_FALSE(binary::step_one(&c));
    EXPECT_TRUE(binary::step_one(&c));
    // A step past the tail answers true and leaves the index at the tail, 2.
    EXPECT_TRUE(binary::step(&c, 5));  // past the tail: stays
    EXPECT_EQ(cell::series_index(&c), 2u);

    // One byte from a value: what no byte holds is refused, never cut.
    struct ByteCase {
        Cell value;
        int32_t byte;  // -1: invalid-arg
    };
    Cell ch41, chFF, ch141, i255, im1, i256, im129;
    cell::make_char(&ch41, 0x41), cell::make_char(&chFF, 0xFF), cell::make_char(&ch141, 0x141);
    cell::make_integer(&i255, 255), cell::make_integer(&im1, -1), cell::make_integer(&i256, 256);
    cell::make_integer(&im129, -129);
    // Chars 0x41 and 0xFF give their code as the byte, while 0x141 is refused. The integers 255
    // and -1 both give 0xFF, while 256 and -129 are refused, as is none.
    for (const ByteCase& b : std::vector<ByteCase>{{ch41, 0x41}, {chFF, 0xFF}, {ch141, -1}, {i255, 0xFF}, {im1, 0xFF},
                                                   {i256, -1}, {im129, -1}, {statics::none_cell, -1}}) {
        if (b.byte < 0) EXPECT_TRUE(test_support::raises(Err::script_invalid_arg, [&] { series::byte_of(&b.value); }));
        else EXPECT_EQ(series::byte_of(&b.value), b.byte);
    }

    Cell* top = stack::reg.top;
    // from_memory pushes the new binary onto the data stack at the old top. Resetting the top
    // afterwards pops it.
    Cell* pushed = binary::from_memory(more, 2);
    EXPECT_EQ(pushed, top);
    EXPECT_EQ(bytes_of(*pushed), (Bytes{9, 9}));
    stack::reg.top = top;
}

}  // namespace
