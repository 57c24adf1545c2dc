// Strings with escapes read as the host reads them, from every kind of
// text the reader takes (1-, 2-, 4-byte units, UTF-8 bytes), with the
// escapes at every offset around the scanner's 16- and 64-unit steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

unsigned width_of(std::uint32_t c) { return c < 0x100 ? 1 : c < 0x10000 ? 2 : 4; }

std::u32string chars_of(const ks::json::UnescapedText& text) {
    std::u32string chars;
    for (std::size_t k = 0; k < text.size(); ++k) chars.push_back(text[k]);
    return chars;
}

// What the reader makes of the string that starts at `start`: its
// characters and the index past its closing quote, or nullopt. Read as a
// short string is, into the scratch text, unless it is `long_string`: then
// it must outgrow the scratch text, and is read on as a long one is, the
// rest counted, then all of it decoded into room of that size. A short one
// is also counted whole and decoded again so, to check that count.
template <class Unit, bool kUtf8>
std::optional<std::pair<std::u32string, std::size_t>> read(const std::vector<Unit>& s, std::size_t start,
                                                           bool long_string = false) {
    bool wide = false;
    const std::size_t stop = ks::json::plain_run<true>(s.data(), s.size(), start, wide);
    ks::json::UnescapedText scratch;
    std::size_t end = ks::json::read_escaped<Unit, kUtf8>(s.data(), s.size(), start, stop, wide, scratch);
    EXPECT_EQ(end == ks::json::kOutgrown, long_string);
    std::vector<unsigned char> room;
    std::uint32_t max_char = 0;
    std::size_t count = 0;
    const auto make_room = [&](std::size_t size, std::uint32_t largest) {
        count = size;
        max_char = largest;
        room.assign(size * width_of(largest) + 1, 0);
        return static_cast<void*>(room.data());
    };
    if (long_string) {
        EXPECT_LT(scratch.read_up_to(), s.size());
        end = ks::json::read_long_escaped<Unit, kUtf8>(s.data(), s.size(), scratch, make_room);
        EXPECT_NE(end, ks::json::kOutgrown);
    } else {
        const auto size = ks::json::measure_escaped<Unit, kUtf8>(s.data(), s.size(), start, stop, wide);
        EXPECT_EQ(size.end, end);
        if (end != kNotJson) {
            make_room(size.count, ks::json::max_char_of(size.bits));
            ks::json::UnescapedText text(room.data(), count, width_of(max_char));
            EXPECT_EQ((ks::json::read_escaped<Unit, kUtf8>(s.data(), s.size(), start, stop, wide, text)), end);
            EXPECT_EQ(chars_of(text), chars_of(scratch));
            EXPECT_EQ(width_of(max_char), scratch.width());
            EXPECT_EQ(max_char < 0x80, scratch.max_char() < 0x80);
        }
    }
    if (end == kNotJson) return std::nullopt;
    std::u32string chars;
    const unsigned width = width_of(max_char);
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t c = 0;
        std::memcpy(&c, room.data() + k * width, width);  // little-endian
        chars.push_back(c);
    }
    // The narrowest width, and a character of the class of the largest.
    char32_t largest = 0;
    for (char32_t c : chars) largest = std::max(largest, c);
    EXPECT_EQ(width, width_of(largest));
    EXPECT_EQ(max_char < 0x80, largest < 0x80);
    EXPECT_LE(max_char, 0x10ffffu);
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

// Strings past the scratch text's room, at each width: read as long ones.
template <class Unit, bool kUtf8>
void check_long_strings() {
    const std::u32string p(70'000, U'p');
    const std::u32string q(17'000, U'q');
    std::u32string every_seventh, every_seventh_text;
    for (int k = 0; k < 10'000; ++k) {
        every_seventh += U"pppppp\\n";
        every_seventh_text += U"pppppp\n";
    }
    std::u32string wide_plain, wide_plain_text;
    for (int k = 0; k < 17'000; ++k) {
        wide_plain += U"\U0001f600\\t";
        wide_plain_text += U"\U0001f600\t";
    }
    const std::vector<Case> cases = {
        {p + U"\\n\"", p + U"\n"},
        {U"\\n" + p + U"\"", U"\n" + p},
        {p + U"\\n" + p + U"\"", p + U"\n" + p},
        {U"\\u4e2d" + q + q + U"\"", U"\u4e2d" + q + q},
        {q + U"\\ud83d\\ude00" + q + U"\"", q + U"\U0001f600" + q},
        {every_seventh + U"\"", every_seventh_text},
        {U"\u00e9" + p + U"\\t\"", U"\u00e9" + p + U"\t"},
        {U"\u4e2d" + q + U"\\t" + q + U"\"", U"\u4e2d" + q + U"\t" + q},
        {wide_plain + U"\"", wide_plain_text},
        // Out of room among escapes, or inside a run of wider characters:
        // what the scratch text holds is widened into the str.
        {p.substr(0, 60'000) + every_seventh + U"\\u4e2d\"", p.substr(0, 60'000) + every_seventh_text + U"\u4e2d"},
        {p.substr(0, 60'000) + every_seventh + U"\\udbff\\udfff\"",
         p.substr(0, 60'000) + every_seventh_text + U"\U0010ffff"},
        {U"\u00e9" + p.substr(0, 60'000) + U"\\n" + std::u32string(10'000, U'\u4e2d') + U"\"",
         U"\u00e9" + p.substr(0, 60'000) + U"\n" + std::u32string(10'000, U'\u4e2d')},
        {p + U"\\n" + p, std::nullopt},
        {p + U"\\x\"", std::nullopt},
        {p + U"\\n" + p + U"\x01\"", std::nullopt},
        {U"\\u4e2d" + q + q + U"\\ud83d\\u12\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()));
        const auto units = encoded<Unit, kUtf8>(U"[\"" + c.body + U",1]");
        if (!units) continue;
        const auto got = read<Unit, kUtf8>(*units, 2, true);
        ASSERT_EQ(got.has_value(), c.text.has_value());
        if (!got) continue;
        EXPECT_TRUE(got->first == *c.text);
        EXPECT_EQ(got->second, units->size() - 3);
    }
}

TEST(ReadEscaped, LongStringsOfOneByteUnits) { check_long_strings<std::uint8_t, false>(); }
TEST(ReadEscaped, LongStringsOfTwoByteUnits) { check_long_strings<std::uint16_t, false>(); }
TEST(ReadEscaped, LongStringsOfFourByteUnits) { check_long_strings<std::uint32_t, false>(); }
TEST(ReadEscaped, LongStringsOfUtf8Bytes) { check_long_strings<std::uint8_t, true>(); }

// The text ends inside an escape, at every unit of it.
TEST(ReadEscaped, TextCutShortInsideAnEscape) {
    const std::string whole = "\"ab\\ud83d\\ude00\"";
    for (std::size_t size = 4; size < whole.size(); ++size) {
        const std::vector<std::uint8_t> s(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE((read<std::uint8_t, false>(s, 1).has_value())) << size;
    }
}

}  // namespace
