// The reference string writer of json_string.hpp, which the engine's bulk
// escaper is tested and timed against: the literals the host's JSON writer
// makes with ensure_ascii, for each width of host string.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json_string.hpp"

namespace {

template <typename Unit>
std::string quoted(const std::vector<std::uint32_t>& code_points) {
    std::vector<Unit> units(code_points.begin(), code_points.end());
    std::string out;
    ks::json::append_quoted(out, units.data(), units.size());
    return out;
}

struct Case {
    std::vector<std::uint32_t> text;
    const char* literal;
};

TEST(JsonString, EveryEscapeClassAtEveryWidth) {
    const Case cases[] = {
        {{}, R"("")"},
        {{'a', '/', ' ', '~'}, R"("a/ ~")"},
        {{'"', '\\'}, R"("\"\\")"},
        {{'\b', '\f', '\n', '\r', '\t'}, R"("\b\f\n\r\t")"},
        {{0x00, 0x01, 0x1f, 0x7f}, R"("\u0000\u0001\u001f\u007f")"},
        {{'x', 0xe9, 'y'}, R"("x\u00e9y")"},
        {{'a', 0xe9, '"', 0x00}, R"("a\u00e9\"\u0000")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted<std::uint8_t>(c.text), c.literal);
        EXPECT_EQ(quoted<std::uint16_t>(c.text), c.literal);
        EXPECT_EQ(quoted<std::uint32_t>(c.text), c.literal);
    }
}

TEST(JsonString, WideCharacters) {
    EXPECT_EQ(quoted<std::uint16_t>({0x20ac, 0xffff}), R"("\u20ac\uffff")");
    // A lone surrogate is written as its own escape, an astral character as a pair.
    EXPECT_EQ(quoted<std::uint16_t>({0xd800, 'a', 0xdfff}), R"("\ud800a\udfff")");
    EXPECT_EQ(quoted<std::uint32_t>({0x1f600, 0x10000, 0x10ffff}), R"("\ud83d\ude00\ud800\udc00\udbff\udfff")");
    EXPECT_EQ(quoted<std::uint32_t>({0xd800, 'x'}), R"("\ud800x")");
}

TEST(JsonString, PlainCharsAndAppendsToWhatIsThere) {
    std::string out = "[";
    const char spelled[] = "1e+16";
    ks::json::append_quoted(out, spelled, 5);
    EXPECT_EQ(out, R"(["1e+16")");
}

}  // namespace
