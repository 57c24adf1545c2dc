// The bulk string escaper against the plain one of json_string.hpp, which
// writes what the host's JSON writer writes with ensure_ascii.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/escape.hpp"
#include "json_string.hpp"

namespace {

using ks::json::max_escaped_size;
using ks::json::write_quoted;

constexpr char kCanary = 0x5a;
constexpr std::size_t kCanaryBytes = 64;

// The escaper's text for `code_points` held in units of type Unit; fails the
// test when it writes past the room it asks for.
template <class Unit>
std::string escaped(const std::vector<std::uint32_t>& code_points) {
    const std::vector<Unit> units(code_points.begin(), code_points.end());
    const std::size_t room = max_escaped_size<Unit>(units.size()) + 2;
    std::vector<char> buffer(room + kCanaryBytes, kCanary);
    char* end = write_quoted(units.data(), units.size(), buffer.data());
    EXPECT_LE(static_cast<std::size_t>(end - buffer.data()), room);
    for (std::size_t i = room; i < buffer.size(); ++i) {
        if (buffer[i] != kCanary) {
            ADD_FAILURE() << "wrote past its room, at " << i - room;
            break;
        }
    }
    return std::string(buffer.data(), end);
}

template <class Unit>
std::string reference(const std::vector<std::uint32_t>& code_points) {
    const std::vector<Unit> units(code_points.begin(), code_points.end());
    std::string out;
    ks::json::append_quoted(out, units.data(), units.size());
    return out;
}

// One character of every class each width can hold, the plain edges and wide
// units whose low byte alone would be printable included.
template <class Unit>
std::vector<std::uint32_t> characters() {
    std::vector<std::uint32_t> chars = {' ', '~', '/', 'a', '"', '\\', '\b', '\f', '\n', '\r', '\t',
                                        0x00, 0x01, 0x1f, 0x7f, 0x80, 0xa0, 0xe9, 0xff};
    if constexpr (sizeof(Unit) >= 2) {
        chars.insert(chars.end(), {0x100, 0x141, 0x122, 0x20ac, 0x7fff, 0x8000, 0x8041, 0xd800, 0xdbff, 0xdc00,
                                   0xdfff, 0xfffd, 0xffff});
    }
    if constexpr (sizeof(Unit) == 4) {
        chars.insert(chars.end(), {0x10000, 0x10041, 0x10022, 0x1f600, 0x20020, 0x10ffff});
    }
    return chars;
}

template <class Unit>
class Escape : public ::testing::Test {};
using Widths = ::testing::Types<std::uint8_t, std::uint16_t, std::uint32_t>;
TYPED_TEST_SUITE(Escape, Widths);

// Every character at every place of texts of 0 to 40 plain characters, so
// that each one meets the 16-unit blocks at each offset and in the tail.
TYPED_TEST(Escape, EveryCharacterAtEveryPlaceAroundTheBlocks) {
    for (const std::uint32_t c : characters<TypeParam>()) {
        for (std::size_t length = 1; length <= 40; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::vector<std::uint32_t> text(length, 'x');
                text[at] = c;
                ASSERT_EQ(escaped<TypeParam>(text), reference<TypeParam>(text))
                    << "character " << c << " at " << at << " of " << length;
            }
        }
    }
}

TYPED_TEST(Escape, RunsOfOneCharacter) {
    for (const std::uint32_t c : characters<TypeParam>()) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::vector<std::uint32_t> text(length, c);
            ASSERT_EQ(escaped<TypeParam>(text), reference<TypeParam>(text)) << c << " x " << length;
        }
    }
}

TYPED_TEST(Escape, RandomMixes) {
    const auto chars = characters<TypeParam>();
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        // Mostly plain text with escapes now sparse, now dense.
        const unsigned density = rng() % 8;
        std::vector<std::uint32_t> text(rng() % 200);
        for (auto& c : text) c = rng() % 8 < density ? chars[rng() % chars.size()] : 'a' + rng() % 26;
        ASSERT_EQ(escaped<TypeParam>(text), reference<TypeParam>(text));
    }
}

// The room asked for is what the worst text needs, and enough.
TYPED_TEST(Escape, WorstCaseFillsItsRoomExactly) {
    const std::uint32_t worst = sizeof(TypeParam) == 4 ? 0x10ffff : 0x01;
    for (std::size_t length : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{40}}) {
        const std::string text = escaped<TypeParam>(std::vector<std::uint32_t>(length, worst));
        EXPECT_EQ(text.size(), max_escaped_size<TypeParam>(length) + 2);
    }
}

TEST(EscapeSpelling, TheHostsFormsOfWideAndSpecialCharacters) {
    EXPECT_EQ(escaped<std::uint8_t>({'a', '/', '"', '\\', '\b', '\f', '\n', '\r', '\t', 0x00, 0x1f, 0x7f, 0xe9}),
              R"("a/\"\\\b\f\n\r\t\u0000\u001f\u007f\u00e9")");
    EXPECT_EQ(escaped<std::uint16_t>({0x20ac, 0xd83d, 0xde00, 0x0141}), R"("\u20ac\ud83d\ude00\u0141")");
    EXPECT_EQ(escaped<std::uint32_t>({0x1f600, 0xd800, 'x', 0x10ffff}), R"("\ud83d\ude00\ud800x\udbff\udfff")");
}

}  // namespace
