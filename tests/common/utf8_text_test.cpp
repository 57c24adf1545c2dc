// The UTF-8 check (with surrogates, as the host's "surrogatepass" decodes)
// with each sequence at every offset of texts that cross the 16- and
// 64-byte steps of its ASCII skip (and the 8-byte steps of the portable one).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/utf8_text.hpp"

namespace {

struct Case {
    std::string bytes;
    bool valid;
};

const std::vector<Case> kSequences = {
    {"\xc2\x80", true},
    {"\xdf\xbf", true},
    {"\xe0\xa0\x80", true},
    {"\xe2\x82\xac", true},
    {"\xed\xa0\x80", true},  // U+D800: surrogates pass
    {"\xed\xbf\xbf", true},  // U+DFFF
    {"\xef\xbf\xbf", true},
    {"\xf0\x90\x80\x80", true},
    {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
    {"\x80", false},             // a tail without a lead
    {"\xbf", false},
    {"\xc0\x80", false},  // overlong
    {"\xc1\xbf", false},
    {"\xe0\x80\x80", false},
    {"\xe0\x9f\xbf", false},
    {"\xf0\x80\x80\x80", false},
    {"\xf0\x8f\xbf\xbf", false},
    {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
    {"\xf5\x80\x80\x80", false},
    {"\xf8\x88\x80\x80\x80", false},
    {"\xff", false},
    {"\xc2\x41", false},  // a lead followed by no tail
    {"\xe2\x82\x41", false},
    {"\xf0\x90\x80\x41", false},
    {"\xe2\x82\xac\x80", false},  // one tail too many
};

void check(const std::string& text, bool valid, bool ascii, const std::string& what) {
    // Exactly the text's bytes on the heap: a read past them shows.
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    bool got_ascii = !ascii;
    const bool got = ks::json::is_utf8_with_surrogates(bytes.data(), bytes.size(), got_ascii);
    ASSERT_EQ(got, valid) << what;
    if (valid) {
        ASSERT_EQ(got_ascii, ascii) << what;
    }
}

TEST(Utf8Text, EachSequenceAtEveryOffset) {
    for (const Case& c : kSequences) {
        for (std::size_t before = 0; before <= 80; ++before) {
            for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{16},
                                      std::size_t{63}, std::size_t{70}}) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
                check(text, c.valid, false,
                      testing::PrintToString(c.bytes) + " after " + std::to_string(before) + " bytes");
            }
        }
    }
}

TEST(Utf8Text, AsciiAtEveryLength) {
    for (std::size_t size = 0; size <= 200; ++size) check(std::string(size, 'x'), true, true, std::to_string(size));
}

// A valid sequence cut short by the end of the text, at every byte.
TEST(Utf8Text, TruncatedAtEveryPosition) {
    for (const Case& c : kSequences) {
        if (!c.valid) continue;
        for (std::size_t keep = 1; keep < c.bytes.size(); ++keep) {
            for (std::size_t before = 0; before <= 80; ++before) {
                check(std::string(before, 'a') + c.bytes.substr(0, keep), false, false,
                      testing::PrintToString(c.bytes) + " cut to " + std::to_string(keep) + " after " +
                          std::to_string(before));
            }
        }
    }
}

TEST(Utf8Text, DecodesEachValidSequence) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"\xc2\x80", 0x80},          {"\xdf\xbf", 0x7ff},          {"\xe0\xa0\x80", 0x800},
        {"\xed\xa0\x80", 0xd800},    {"\xef\xbf\xbf", 0xffff},     {"\xf0\x90\x80\x80", 0x10000},
        {"\xf4\x8f\xbf\xbf", 0x10ffff},
    };
    for (const auto& [bytes, code_point] : cases) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(ks::json::decode_utf8_sequence(p), code_point);
        EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
    }
}

}  // namespace
