/*
 * Tests read_head, which decodes one MessagePack head from a pointer and length into a Head and
 * reports success. The head carries its kind, a numeric payload in bits, a length in count, and in
 * size the bytes the head itself takes, with any data it announces left out. One table walks each
 * format at the edges of its ranges, then a few numbers are read back as signed or floating
 * values, and every listed head is cut short to show it is refused rather than read past.
 */
#include "msgpack_head.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

using ks::serialization::msgpack_format::Head;
using ks::serialization::msgpack_format::Kind;
using ks::serialization::msgpack_format::read_head;

// Narrows each int to a byte so that cases can be written as plain hex literals.
std::vector<unsigned char> bytes(std::initializer_list<int> values) {
    std::vector<unsigned char> out;
    for (const int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// Copies out the IEEE bit pattern of a double, which is what a float64 head keeps in bits.
std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Each format, at the edges of its ranges: what the head says and how many
// bytes it takes.
TEST(MessagePackHead, ReadsEveryFormat) {
    // Serves for both 0xcf with eight 0xff bytes and fixint 0xff, because signed values sit in
    // bits as 64-bit two's complement, so -1 and the largest unsigned value share a pattern.
    const std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();
    // For ext formats size counts the type byte, so 0xc7 0x03 0x01 takes 3 bytes and fixext 0xd4
    // takes 2; float32 keeps its raw 32-bit pattern unwidened, so 1.5 shows as 0x3fc00000.
    const struct {
        std::vector<unsigned char> in;
        Kind kind;
        std::uint64_t bits;
        std::uint32_t count;
        unsigned size;
    } cases[] = {
        {bytes({0x00}), Kind::unsigned_int, 0, 0, 1},
        {bytes({0x7f}), Kind::unsigned_int, 127, 0, 1},
        {bytes({0xe0}), Kind::signed_int, static_cast<std::uint64_t>(-32), 0, 1},
        {bytes({0xff}), Kind::signed_int, all_ones, 0, 1},
        {bytes({0x80}), Kind::map, 0, 0, 1},
        {bytes({0x8f}), Kind::map, 0, 15, 1},
        {bytes({0x90}), Kind::array, 0, 0, 1},
        {bytes({0x9f}), Kind::array, 0, 15, 1},
        {bytes({0xa0}), Kind::str, 0, 0, 1},
        {bytes({0xbf}), Kind::str, 0, 31, 1},
        {bytes({0xc0}), Kind::nil, 0, 0, 1},
        {bytes({0xc1}), Kind::never_used, 0, 0, 1},
        {bytes({0xc2}), Kind::boolean, 0, 0, 1},
        {bytes({0xc3}), Kind::boolean, 1, 0, 1},
        {bytes({0xc4, 0xff}), Kind::bin, 0, 255, 2},
        {bytes({0xc5, 0x01, 0x02}), Kind::bin, 0, 258, 3},
        {bytes({0xc6, 0xff, 0xff, 0xff, 0xff}), Kind::bin, 0, 0xffffffffu, 5},
        {bytes({0xc7, 0x03, 0x01}), Kind::ext, 0, 3, 3},
        {bytes({0xc8, 0x00, 0x03, 0x01}), Kind::ext, 0, 3, 4},
        {bytes({0xc9, 0x00, 0x00, 0x00, 0x03, 0x01}), Kind::ext, 0, 3, 6},
        {bytes({0xca, 0x3f, 0xc0, 0x00, 0x00}), Kind::float32, 0x3fc00000u, 0, 5},
        {bytes({0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0}), Kind::float64, bits_of(1.5), 0, 9},
        {bytes({0xcc, 0xff}), Kind::unsigned_int, 255, 0, 2},
        {bytes({0xcd, 0x01, 0x00}), Kind::unsigned_int, 256, 0, 3},
        {bytes({0xce, 0x80, 0x00, 0x00, 0x01}), Kind::unsigned_int, 0x80000001u, 0, 5},
        {bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), Kind::unsigned_int, all_ones, 0, 9},
        {bytes({0xd0, 0x80}), Kind::signed_int, static_cast<std::uint64_t>(-128), 0, 2},
        {bytes({0xd0, 0x7f}), Kind::signed_int, 127, 0, 2},
        {bytes({0xd1, 0xff, 0x00}), Kind::signed_int, static_cast<std::uint64_t>(-256), 0, 3},
        {bytes({0xd2, 0x80, 0x00, 0x00, 0x00}), Kind::signed_int, static_cast<std::uint64_t>(-2147483648LL), 0, 5},
        {bytes({0xd3, 0x80, 0, 0, 0, 0, 0, 0, 0}), Kind::signed_int, std::uint64_t{1} << 63, 0, 9},
        {bytes({0xd4, 0x01}), Kind::ext, 0, 1, 2},
        {bytes({0xd8, 0x01}), Kind::ext, 0, 16, 2},
        {bytes({0xd9, 0x20}), Kind::str, 0, 32, 2},
        {bytes({0xda, 0x01, 0x00}), Kind::str, 0, 256, 3},
        {bytes({0xdb, 0x00, 0x01, 0x00, 0x00}), Kind::str, 0, 65536, 5},
        {bytes({0xdc, 0xff, 0xff}), Kind::array, 0, 65535, 3},
        {bytes({0xdd, 0xff, 0xff, 0xff, 0xff}), Kind::array, 0, 0xffffffffu, 5},
        {bytes({0xde, 0x00, 0x10}), Kind::map, 0, 16, 3},
        {bytes({0xdf, 0x00, 0x01, 0x00, 0x00}), Kind::map, 0, 65536, 5},
    };
    for (const auto& c : cases) {
        // Prints the input bytes with any failure in this pass.
        SCOPED_TRACE(testing::PrintToString(c.in));
        Head head;
        // On a refused head the ASSERT ends the whole test, not just this case, since a failed
        // head leaves nothing meaningful to compare.
        ASSERT_TRUE(read_head(c.in.data(), c.in.size(), head));
        EXPECT_EQ(head.kind, c.kind);
        EXPECT_EQ(head.bits, c.bits);
        EXPECT_EQ(head.count, c.count);
        EXPECT_EQ(head.size, c.size);
    }
}

TEST(MessagePackHead, NumbersReadAsTheirValues) {
    Head head;
    // 0xfed4 read as a 16-bit signed value is 65236 - 65536 = -300.
    const auto negative = bytes({0xd1, 0xfe, 0xd4});
    ASSERT_TRUE(read_head(negative.data(), negative.size(), head));
    EXPECT_EQ(head.as_signed(), -300);
    // as_double also widens float32 heads: 0x3f000000 is 0.5 as a float.
    const auto half = bytes({0xca, 0x3f, 0x00, 0x00, 0x00});
    ASSERT_TRUE(read_head(half.data(), half.size(), head));
    EXPECT_EQ(head.as_double(), 0.5);
    // Bits of 1 is the smallest denormal, so the pattern must reach the double unchanged.
    const auto tiny = bytes({0xcb, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    ASSERT_TRUE(read_head(tiny.data(), tiny.size(), head));
    EXPECT_EQ(head.as_double(), std::numeric_limits<double>::denorm_min());
}

// A head cut anywhere before its last byte is refused, never read past.
TEST(MessagePackHead, RefusesEveryCutHead) {
    // Each entry is exactly one full head, ext type byte included and payload left out, so 0xc7
    // 0x01 0x05 is complete at 3 bytes.
    const std::vector<unsigned char> heads[] = {
        bytes({0xc4, 0x01}), bytes({0xc5, 0x00, 0x01}), bytes({0xc6, 0, 0, 0, 1}), bytes({0xc7, 0x01, 0x05}),
        bytes({0xc9, 0, 0, 0, 1, 5}), bytes({0xca, 0, 0, 0, 0}), bytes({0xcb, 0, 0, 0, 0, 0, 0, 0, 0}),
        bytes({0xcf, 0, 0, 0, 0, 0, 0, 0, 0}), bytes({0xd3, 0, 0, 0, 0, 0, 0, 0, 0}), bytes({0xd4, 0x01}),
        bytes({0xd9, 0x01}), bytes({0xdb, 0, 0, 0, 1}), bytes({0xdc, 0, 1}), bytes({0xdf, 0, 0, 0, 1}),
    };
    for (const auto& head_bytes : heads) {
        // Cuts run from 1 byte up to one short of the full head; an empty buffer is not tried.
        for (std::size_t cut = 1; cut < head_bytes.size(); ++cut) {
            SCOPED_TRACE(testing::PrintToString(head_bytes) + " cut to " + std::to_string(cut));
            // Copied to memory of exactly that size, for the sanitizers to see any read past it.
            const std::vector<unsigned char> prefix(head_bytes.begin(), head_bytes.begin() + static_cast<long>(cut));
            Head head;
            EXPECT_FALSE(read_head(prefix.data(), prefix.size(), head));
        }
        // The full head must pass and take all its bytes, which shows every shorter cut above
        // really lacked a needed byte.
        Head head;
        EXPECT_TRUE(read_head(head_bytes.data(), head_bytes.size(), head));
        EXPECT_EQ(head.size, head_bytes.size());
    }
}

}  // namespace
