#include "file_text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using ks::keys::reads_as_utf8_text;

// Bytes the host reads as bytes exactly as it reads their strict UTF-8
// decoding (or fails on both alike), and bytes it reads otherwise.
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
        {"\xed\xa0"sv, false},
        {"x\xed"sv, true},                      // 0xED cut short: refused alike
        {"\xed\x80\x80"sv, true},               // U+D000
        // Outside UTF-8 otherwise: both decodings fail alike.
        {"{\"k\": \"\xe9\"}"sv, true},           // Latin-1
        {"\xc0\xaf"sv, true},                    // overlong
        {"\xf4\x90\x80\x80"sv, true},            // beyond U+10FFFF
        {"{\"k\": \"\xe2\x82\"}"sv, true},       // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reads_as_utf8_text(c.bytes), c.plain) << testing::PrintToString(std::string(c.bytes));
    }
}

// What the look finds on the way: only well-formed UTF-8 that reads as its
// text is handed on as checked, and ASCII alone only when it is.
TEST(FileTextEncoding, TellsCheckedUtf8AndAsciiAlone) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view bytes;
        bool checked;
        bool ascii;
    } cases[] = {
        {""sv, true, true},
        {"{\"keys\": []}"sv, true, true},
        {"{\"k\": 1}\0"sv, true, true},               // a zero byte past the first two
        {"{\"k\": \"\xc3\xa9\"}"sv, true, false},
        {"{\"k\": \"\xed\x9f\xbf\"}"sv, true, false},  // U+D7FF
        {"{\"k\": \"\xed\xa0\x80\"}"sv, false, false},  // an encoded surrogate: decoded first
        {"\xef\xbb\xbf{}"sv, false, false},              // byte order mark: decoded first
        {"\0a"sv, false, false},
        {"{\"k\": \"\xe9\"}"sv, false, false},          // Latin-1: left to the reader of bytes
        {"x\xed"sv, false, false},
    };
    for (const auto& c : cases) {
        const ks::keys::FileText look = ks::keys::look_at_file_text(c.bytes);
        const std::string shown = testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(look.checked_utf8, c.checked) << shown;
        if (look.checked_utf8) {
            EXPECT_EQ(look.ascii, c.ascii) << shown;
        }
        EXPECT_EQ(look.reads_as_utf8_text, reads_as_utf8_text(c.bytes)) << shown;
    }
}

}  // namespace
