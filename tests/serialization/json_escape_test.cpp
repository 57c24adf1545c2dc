// String literals of the JSON text form, for each width of host string.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json_escape.hpp"

namespace {

// Converts each code point to a unit of the chosen width, so one list drives 8-, 16- and 32-bit
// strings; for uint8_t any value above 0xff would be narrowed.
template <typename Unit>
std::string quoted(const std::vector<std::uint32_t>& code_points) {
    std::vector<Unit> units(code_points.begin(), code_points.end());
    std::string out;
    ks::ser::append_json_string(out, units.data(), units.size());
    return out;
}

struct Case {
    std::vector<std::uint32_t> text;
    const char* literal;
};

TEST(JsonEscape, EveryEscapeClass) {
    // Every value here fits in one byte, so all three widths must give the same literal; 0x7f and
    // 0xe9 are escaped too, in lowercase hex.
    const Case cases[] = {
        {{}, R"("")"},
        {{'a', '/', ' ', '~'}, R"("a/ ~")"},
        {{'"', '\\'}, R"("\"\\")"},
        {{'\b', '\f', '\n', '\r', '\t'}, R"("\b\f\n\r\t")"},
        {{0x00, 0x1f, 0x7f}, R"("\u0000\u001f\u007f")"},
        {{'x', 0xe9, 'y'}, R"("x\u00e9y")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted<std::uint8_t>(c.text), c.literal);
        EXPECT_EQ(quoted<std::uint16_t>(c.text), c.literal);
        EXPECT_EQ(quoted<std::uint32_t>(c.text), c.literal);
    }
}

TEST(JsonEscape, WideCharacters) {
    EXPECT_EQ(quoted<std::uint16_t>({0x20ac, 0xffff}), R"("\u20ac\uffff")");
    // A lone surrogate is written as its own escape, an astral character as a pair.
    EXPECT_EQ(quoted<std::uint16_t>({0xd800, 'a', 0xdfff}), R"("\ud800a\udfff")");
    // 0x1f600 - 0x10000 = 0xf600, so the high half is 0xd800 + 0x3d = 0xd83d and the low half
    // 0xdc00 + 0x200 = 0xde00.
    EXPECT_EQ(quoted<std::uint32_t>({0x1f600, 0x10000, 0x10ffff}), R"("\ud83d\ude00\ud800\udc00\udbff\udfff")");
}

TEST(JsonEscape, AppendsToWhatIsThere) {
    std::string out = "[";
    const std::uint8_t units[] = {'o', 'k'};
    ks::ser::append_json_string(out, units, 2);
    // The text already in out stays in front of the appended literal.
    EXPECT_EQ(out, R"([")" "ok\"");
}

}  // namespace
