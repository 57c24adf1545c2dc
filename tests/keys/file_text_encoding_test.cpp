#include "file_text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using ks::keys::reads_as_utf8_text;

// Bytes the host reads as bytes exactly as it reads their UTF-8 text, and
// bytes it reads otherwise (or whose decoding fails).
TEST(FileTextEncoding, TellsBytesReadAsTheirUtf8Text) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view bytes;
        bool plain;
    } cases[] = {
        {""sv, true},
        {"{}"sv, true},
        {"{\"k\": \"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf\"}"sv, true},  // up to U+D7FF
        {"\xee\x80\x80"sv, true},                                                    // U+E000
        {"{\"k\": 1}\0"sv, true},      // a zero byte past the first two
        {"a\0"sv, false},              // ... among them: UTF-16 to the host
        {"\0a"sv, false},
        {"\0\0\0{"sv, false},
        {"{\0\0\0"sv, false},
        {"\xef\xbb\xbf{}"sv, false},   // UTF-8 byte order mark
        {"\xff\xfe{\0}\0"sv, false},   // UTF-16 byte order mark
        {"\xfe\xff\0{\0}"sv, false},
        {"{\"k\": \"\xed\xa0\x80\"}"sv, false},  // an encoded surrogate
        {"\xed\xbf\xbf"sv, false},
        {"{\"k\": \"\xe9\"}"sv, false},          // Latin-1
        {"\xc0\xaf"sv, false},                   // overlong
        {"\xf4\x90\x80\x80"sv, false},           // beyond U+10FFFF
        {"{\"k\": \"\xe2\x82\"}"sv, false},      // cut short
        {"\xe2\x82"sv, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reads_as_utf8_text(c.bytes), c.plain) << testing::PrintToString(std::string(c.bytes));
    }
}

}  // namespace
