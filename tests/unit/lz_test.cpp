// LZ decompression: a small packer writes the format (by hand, token by token,
// or greedily), the decoder must give the bytes back, and every malformed
// stream must answer null without touching memory outside its buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/lz.h"
#include "kernel/runtime.h"

using namespace zel;

namespace {

using Bytes = std::vector<uint8_t>;

void put_le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes blocks of tokens, least significant bit first.
struct Packer {
    Bytes blocks;
    uint64_t bits = 0;
    unsigned count = 0;

    void put(uint32_t value, unsigned k) {
        bits |= uint64_t(value) << count;
        count += k;
        while (count >= 8) {
            blocks.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void begin_block(uint32_t length) { put_le32(blocks, length); }
    void end_block() {
        if (count) blocks.push_back(uint8_t(bits));
        bits = 0;
        count = 0;
    }
    void literal(uint8_t byte) {
        put(0, 1);
        put(byte, 8);
    }
    void match(uint32_t length, uint32_t distance) {
        put(1, 1);
        uint32_t n = length - 3;
        static const struct {
            uint32_t base, limit;
            unsigned bits;
        } steps[] = {{0, 4, 2}, {4, 8, 2}, {8, 12, 2}, {12, 20, 3}, {20, 52, 5}};
        bool done = false;
        for (const auto& s : steps) {
            if (done) break;
            if (n < s.limit) {
                put(1, 1);
                put(n - s.base, s.bits);
                done = true;
            } else {
                put(0, 1);
            }
        }
        if (!done) put(n - 52, 9);
        uint32_t d = distance - 1;
        if (d < 8) {
            put(0, 4);
            put(d, 3);
            return;
        }
        unsigned j = 31 - __builtin_clz(d);
        put(j - 2, 4);
        put(d - (1u << j), j);
    }
    Bytes finish(uint32_t unpacked) const {
        Bytes out;
        put_le32(out, uint32_t(blocks.size()));
        put_le32(out, unpacked);
        out.insert(out.end(), blocks.begin(), blocks.end());
        return out;
    }
};

// Greedy packing with one remembered position per 3-byte prefix. One table
// serves every block: a position remembered from an earlier block lies
// before the block's start and is passed over, as a match may not reach it
// (a table per block cost a 512 KiB allocation for each of thousands of
// one-byte blocks).
Bytes pack(const Bytes& data, uint32_t block_size = lz::MAX_BLOCK) {
    Packer p;
    std::vector<int64_t> last(1 << 16, -1);
    for (size_t start = 0; start < data.size(); start += block_size) {
        size_t end = std::min(data.size(), start + block_size);
        p.begin_block(uint32_t(end - start));
        size_t i = start;
        while (i < end) {
            size_t best = 0, best_from = 0;
            if (i + 3 <= end) {
                uint32_t h = (data[i] * 506832829u ^ data[i + 1] * 2654435761u ^ data[i + 2]) >> 16 & 0xFFFF;
                for (int64_t from : {last[h], int64_t(i) - 1}) {
                    if (from < int64_t(start) || i - from > 262144) continue;
                    size_t len = 0;
                    while (i + len < end && len < 566 && data[from + len] == data[i + len]) len++;
                    if (len > best) best = len, best_from = size_t(from);
                }
                last[h] = int64_t(i);
            }
            if (best >= 3) {
                p.match(uint32_t(best), uint32_t(i - best_from));
                i += best;
            } else {
                p.literal(data[i++]);
            }
        }
        p.end_block();
    }
    return p.finish(uint32_t(data.size()));
}

// Unpacks, answering the bytes produced or false for null.
bool unpack(const Bytes& packed, Bytes& out) {
    uint32_t produced = 0xDEADBEEF;
    size_t blocks = heap::count();
    uint8_t* data = lz::decompress(packed.data(), packed.size(), &produced);
    if (!data) {
        EXPECT_EQ(heap::count(), blocks);  // the output was freed
        EXPECT_EQ(produced, 0xDEADBEEF);
        return false;
    }
    out.assign(data, data + produced);
    heap::free(data);
    return true;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes random_bytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (uint8_t& b : v) b = uint8_t(rng() % alphabet);
    return v;
}

TEST(Lz, RoundTrips) {
    Bytes runs;
    for (int i = 0; i < 5000; i++) runs.push_back(uint8_t(i / 700));
    Bytes repeated;
    for (int i = 0; i < 40; i++) {
        Bytes chunk = random_bytes(3000, 7);
        repeated.insert(repeated.end(), chunk.begin(), chunk.end());
    }
    const Bytes inputs[] = {
        text("a"),
        text("abc"),
        text("the quick brown fox jumps over the lazy dog; the quick brown fox jumps again"),
        Bytes(3000, 'x'),
        runs,
        repeated,
        random_bytes(10000, 1),
        random_bytes(200000, 2, 4),
        random_bytes(lz::MAX_BLOCK * 2 + 12345, 3, 16),  // three blocks
    };
    for (const Bytes& in : inputs) {
        Bytes packed = pack(in), out;
        ASSERT_TRUE(unpack(packed, out)) << in.size();
        EXPECT_EQ(out, in);
    }
    Bytes small_blocks = random_bytes(5000, 4, 3), out;
    ASSERT_TRUE(unpack(pack(small_blocks, 1), out));
    EXPECT_EQ(out, small_blocks);
    ASSERT_TRUE(unpack(pack(small_blocks, 777), out));
    EXPECT_EQ(out, small_blocks);
}

TEST(Lz, LiteralsCostNineBitsEach) {
    Bytes in = text("literal"), out;
    Packer p;
    p.begin_block(uint32_t(in.size()));
    for (uint8_t b : in) p.literal(b);
    p.end_block();
    Bytes packed = p.finish(uint32_t(in.size()));
    EXPECT_EQ(packed.size(), 8 + 4 + (9 * in.size() + 7) / 8);
    ASSERT_TRUE(unpack(packed, out));
    EXPECT_EQ(out, in);
}

TEST(Lz, OverlappingMatchRepeatsThePattern) {
    Packer p;
    p.begin_block(11);
    p.literal('z');
    p.match(10, 1);
    p.end_block();
    Bytes out;
    ASSERT_TRUE(unpack(p.finish(11), out));
    EXPECT_EQ(out, Bytes(11, 'z'));

    Packer q;  // distance 2 repeats a two-byte pattern
    q.begin_block(9);
    q.literal('a');
    q.literal('b');
    q.match(7, 2);
    q.end_block();
    ASSERT_TRUE(unpack(q.finish(9), out));
    EXPECT_EQ(out, text("ababababa"));
}

TEST(Lz, LongestLengthAndFarthestDistance) {
    Bytes in = random_bytes(262144, 5);
    Packer p;
    p.begin_block(262144 + 566 + 566);
    for (uint8_t b : in) p.literal(b);
    p.match(566, 262144);
    p.match(566, 262144);
    p.end_block();
    in.insert(in.end(), in.begin(), in.begin() + 1132);
    Bytes out;
    ASSERT_TRUE(unpack(p.finish(uint32_t(in.size())), out));
    EXPECT_EQ(out, in);
}

TEST(Lz, EmptyInputAndShortOutput) {
    Bytes out = text("stale");
    ASSERT_TRUE(unpack(pack(Bytes()), out));
    EXPECT_TRUE(out.empty());
    // A header that promises more than the blocks give: the count tells, the
    // rest of the block is zero.
    Packer p;
    p.begin_block(4);
    p.literal('a');
    p.match(3, 1);
    p.end_block();
    Bytes packed = p.finish(4);
    ASSERT_TRUE(unpack(packed, out));  // sanity: as packed it is fine
    packed[4] = 10;
    uint32_t produced = 0;
    uint8_t* data = lz::decompress(packed.data(), packed.size(), &produced);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(produced, 4u);
    EXPECT_EQ(std::memcmp(data, "aaaa", 4), 0);
    for (int i = 4; i < 18; i++) EXPECT_EQ(data[i], 0) << i;
    heap::free(data);
    data = lz::decompress(packed.data(), packed.size(), nullptr);  // no count asked for
    ASSERT_NE(data, nullptr);
    heap::free(data);
}

// A block with one literal then the given match.
Bytes literal_then_match(uint32_t block_length, uint32_t unpacked, uint32_t length, uint32_t distance) {
    Packer p;
    p.begin_block(block_length);
    p.literal('q');
    p.match(length, distance);
    p.end_block();
    return p.finish(unpacked);
}

TEST(Lz, MalformedStreamsAnswerNull) {
    Packer two;  // a match may not reach into the previous block
    two.begin_block(4);
    for (uint8_t b : text("abcd")) two.literal(b);
    two.end_block();
    two.begin_block(4);
    two.match(4, 4);
    two.end_block();

    Packer zero;
    zero.begin_block(0);
    zero.literal('a');
    zero.end_block();
    Packer huge;
    huge.begin_block(lz::MAX_BLOCK + 1);
    for (int i = 0; i < 10; i++) huge.literal('a');
    huge.end_block();

    Bytes valid = pack(text("hello hello hello hello"));
    Bytes truncated_stream = valid;  // P still covers everything, bits end early
    truncated_stream.resize(truncated_stream.size() - 2);
    truncated_stream[0] = uint8_t(truncated_stream.size() - 8);
    Bytes truncated_input = valid;  // P says more than there is
    truncated_input.resize(truncated_input.size() - 1);
    Bytes trailing = valid;  // a block length cut short
    trailing.insert(trailing.end(), {1, 0});
    trailing[0] = uint8_t(trailing.size() - 8);
    Bytes bloated_header = valid;  // U far beyond what P bytes can give
    bloated_header[4] = bloated_header[5] = bloated_header[6] = bloated_header[7] = 0xFF;

    const std::pair<const char*, Bytes> cases[] = {
        {"before block start", literal_then_match(5, 5, 4, 2)},
        {"past block end", literal_then_match(4, 4, 4, 1)},
        {"into previous block", two.finish(8)},
        {"block length 0", zero.finish(1)},
        {"block length above 1 MiB", huge.finish(lz::MAX_BLOCK + 1)},
        {"block longer than room left", literal_then_match(5, 4, 4, 1)},
        {"bit stream ends early", truncated_stream},
        {"input shorter than P", truncated_input},
        {"trailing partial length", trailing},
        {"header alone cut", Bytes{0, 0, 0}},
        {"header larger than possible", bloated_header},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_FALSE(unpack(c.second, out)) << c.first;
    }
}

// Damaged copies of a valid stream and random streams never fault (the
// sanitizer build checks every access); whatever they give is bounded.
TEST(Lz, DamagedInputIsContained) {
    Bytes in = random_bytes(20000, 6, 8);
    Bytes valid = pack(in);
    std::mt19937 rng(8);
    for (int trial = 0; trial < 300; trial++) {
        Bytes damaged = valid;
        for (int k = 0; k < 3; k++) damaged[8 + rng() % (damaged.size() - 8)] ^= uint8_t(1 << (rng() % 8));
        Bytes out;
        if (unpack(damaged, out)) {
            EXPECT_LE(out.size(), in.size());
        }
    }
    for (int trial = 0; trial < 300; trial++) {
        Bytes noise = random_bytes(64 + rng() % 512, uint32_t(trial));
        uint32_t p = uint32_t(noise.size() - 8);
        std::memcpy(noise.data(), &p, 4);
        noise[6] = noise[7] = 0;  // U below 64 KiB
        Bytes out;
        unpack(noise, out);
    }
}

}  // namespace
