#include "json_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using ks::keys::json::append_line_break;
using ks::keys::json::append_quoted;

std::string quoted(const std::u32string& text) {
    std::string out;
    append_quoted(out, text.data(), text.size());
    return out;
}

TEST(JsonText, EscapesLikeTheHostAsciiWriter) {
    const struct {
        std::u32string in;
        const char* out;
    } cases[] = {
        {U"", R"("")"},
        {U"plain / text ~", R"("plain / text ~")"},
        {U"quote \" back \\", R"("quote \" back \\")"},
        {U"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {U"\x01\x1f", R"("\u0001\u001f")"},
        {U"\x7f", R"("\u007f")"},
        {U"\u00e9\u20ac\uffff", R"("\u00e9\u20ac\uffff")"},
        {U"\U0001F600", R"("\ud83d\ude00")"},
        {U"\U00010000\U0010FFFF", R"("\ud800\udc00\udbff\udfff")"},
        {std::u32string(1, char32_t(0xD800)) + U"x", R"("\ud800x")"},  // a lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.out);
}

TEST(JsonText, EveryCodeUnitWidthGivesTheSameText) {
    const std::uint8_t narrow[] = {'a', 0xE9, '"', 0x00};
    const std::uint16_t middle[] = {'a', 0xE9, '"', 0x00};
    const std::uint32_t wide[] = {'a', 0xE9, '"', 0x00};
    std::string a, b, c;
    append_quoted(a, narrow, 4);
    append_quoted(b, middle, 4);
    append_quoted(c, wide, 4);
    EXPECT_EQ(a, R"("a\u00e9\"\u0000")");
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
}

TEST(JsonText, LineBreakIndentsTwoSpacesPerLevel) {
    std::string out = "x";
    append_line_break(out, 0);
    append_line_break(out, 3);
    EXPECT_EQ(out, "x\n\n      ");
}

}  // namespace
