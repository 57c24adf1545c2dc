// Strings with escapes read as the host reads them, from every kind of
// text the reader takes (1-, 2-, 4-byte units, UTF-8 bytes), with the
// escapes at every offset around the scanner's 16- and 64-unit steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/unescape.hpp"

namespace {

using ks::json::kNotJson;

// The body of a string from after its opening quote, as characters.
struct Case {
    std::u32string body;
    std::optional<std::u32string> text;  // nullopt: not JSON
};

const std::vector<Case> kCases = {
    {U"a\\nb\"", U"a\nb"},
    {U"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", U"\"\\/\b\f\n\r\t"},
    {U"\\u0000\\u001f\\u007f\"", std::u32string(U"\0\x1f\x7f", 3)},
    {U"\\u00e9\\u00C9\"", U"\u00e9\u00c9"},
    {U"\\u20AC\\u20ac\\uFFFF\"", U"\u20ac\u20ac\uffff"},
    {U"\\ud83d\\ude00\"", U"\U0001f600"},
    {U"\\uD83D\\uDE00\\ud83d\\ude01x\"", U"\U0001f600\U0001f601x"},
    {U"\\udbff\\udfff\"", U"\U0010ffff"},
    // Surrogates that do not pair stay lone characters.
    {U"\\ud83d\"", U"\xd83d"},
    {U"\\ude00\\ud83d\"", U"\xde00\xd83d"},
    {U"\\ud83dx\"", U"\xd83dx"},
    {U"\\ud83d\\u0041\"", U"\xd83d" U"A"},
    {U"\\ud83d\\ud83d\\ude00\"", U"\xd83d\U0001f600"},
    {U"\\ud83d\\n\"", U"\xd83d\n"},
    // Characters as they stand, of every width, beside escapes.
    {U"\u00e9\\u0100\u0101\\ud83d\\ude00\U0001f601\\n\"", U"\u00e9\u0100\u0101\U0001f600\U0001f601\n"},
    {U"\u00ff\\u00ff\"", U"\u00ff\u00ff"},
    // Not JSON.
    {U"\\x\"", std::nullopt},
    {U"\\U0041\"", std::nullopt},
    {U"\\u12\"", std::nullopt},
    {U"\\u12g4\"", std::nullopt},
    {U"\\u-123\"", std::nullopt},
    {U"\\ud83d\\u12\"", std::nullopt},  // a bad escape after a high surrogate
    {U"\\ud83d\\uzzzz\"", std::nullopt},
    {U"\\n", std::nullopt},  // no closing quote
    {U"\\", std::nullopt},
    {U"\\u", std::nullopt},
    {U"\\ud83d\\", std::nullopt},
    {U"\\n\x01\"", std::nullopt},  // a control character
    {U"\\n\n\"", std::nullopt},
};

void append_utf8(std::vector<std::uint8_t>& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
        out.insert(out.end(), {static_cast<std::uint8_t>(0xc0 | c >> 6), static_cast<std::uint8_t>(0x80 | (c & 0x3f))});
    } else if (c < 0x10000) {
        out.insert(out.end(), {static_cast<std::uint8_t>(0xe0 | c >> 12), static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3f)),
                               static_cast<std::uint8_t>(0x80 | (c & 0x3f))});
    } else {
        out.insert(out.end(), {static_cast<std::uint8_t>(0xf0 | c >> 18), static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3f)),
                               static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3f)),
                               static_cast<std::uint8_t>(0x80 | (c & 0x3f))});
    }
}

// The text as units of type Unit (UTF-8 with kUtf8), or nullopt when a
// character does not fit one unit.
template <class Unit, bool kUtf8>
std::optional<std::vector<Unit>> encoded(const std::u32string& text) {
    std::vector<Unit> units;
    for (char32_t c : text) {
        if constexpr (kUtf8) {
            append_utf8(units, c);
        } else {
            if (c > static_cast<Unit>(-1)) return std::nullopt;
            units.push_back(static_cast<Unit>(c));
        }
    }
    return units;
}

// What the reader makes of the string that starts at `start`: its
// characters and the index past its closing quote, or nullopt.
template <class Unit, bool kUtf8>
std::optional<std::pair<std::u32string, std::size_t>> read(const std::vector<Unit>& s, std::size_t start) {
    bool wide = false;
    const std::size_t stop = ks::json::plain_run<true>(s.data(), s.size(), start, wide);
    ks::json::UnescapedText text;
    const std::size_t end = ks::json::read_escaped<Unit, kUtf8>(s.data(), s.size(), start, stop, wide, text);
    if (end == kNotJson) return std::nullopt;
    std::u32string chars;
    for (std::size_t k = 0; k < text.size(); ++k) chars.push_back(text[k]);
    // The narrowest width, and a character of the class of the largest.
    char32_t largest = 0;
    for (char32_t c : chars) largest = std::max(largest, c);
    const auto width_of = [](std::uint32_t c) { return c < 0x100 ? 1u : c < 0x10000 ? 2u : 4u; };
    EXPECT_EQ(text.width(), width_of(largest));
    EXPECT_EQ(width_of(text.max_char()), width_of(largest));
    EXPECT_EQ(text.max_char() < 0x80, largest < 0x80);
    EXPECT_LE(text.max_char(), 0x10ffffu);
    return std::pair{chars, end};
}

template <class Unit, bool kUtf8>
void check_cases() {
    for (const Case& c : kCases) {
        // Plain text before the escapes and after them, across the steps.
        for (std::size_t before = 0; before <= 70; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{17},
                                      std::size_t{64}, std::size_t{70}}) {
                const std::u32string lead(before, U'p');
                const std::u32string tail(after, U'q');
                std::u32string body = lead + c.body;
                std::optional<std::u32string> expected = c.text;
                if (expected && !body.empty() && body.back() == U'"') {
                    body.insert(body.size() - 1, tail);
                    *expected = lead + *expected + tail;
                } else if (expected) {
                    continue;
                }
                const std::u32string document = U"[\"" + body + U",1]";
                const auto units = encoded<Unit, kUtf8>(document);
                if (!units) continue;
                const auto start_units = encoded<Unit, kUtf8>(U"[\"");
                const auto got = read<Unit, kUtf8>(*units, start_units->size());
                SCOPED_TRACE(testing::Message() << "case " << (&c - kCases.data()) << ", " << before << " before, "
                                                << after << " after");
                ASSERT_EQ(got.has_value(), expected.has_value());
                if (!got) continue;
                EXPECT_EQ(got->first, *expected);
                EXPECT_EQ(got->second, units->size() - 3);  // just past the quote, before ",1]"
            }
        }
    }
}

TEST(ReadEscaped, OneByteUnits) { check_cases<std::uint8_t, false>(); }
TEST(ReadEscaped, TwoByteUnits) { check_cases<std::uint16_t, false>(); }
TEST(ReadEscaped, FourByteUnits) { check_cases<std::uint32_t, false>(); }
TEST(ReadEscaped, Utf8Bytes) { check_cases<std::uint8_t, true>(); }

// The text ends inside an escape, at every unit of it.
TEST(ReadEscaped, TextCutShortInsideAnEscape) {
    const std::string whole = "\"ab\\ud83d\\ude00\"";
    for (std::size_t size = 4; size < whole.size(); ++size) {
        const std::vector<std::uint8_t> s(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE((read<std::uint8_t, false>(s, 1).has_value())) << size;
    }
}

}  // namespace
