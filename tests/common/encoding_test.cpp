// The encoding of JSON bytes as json.detect_encoding tells it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/encoding.hpp"

namespace {

// The cases show the order of tests: a byte order mark decides first, then the pattern of zero
// bytes among the first four. Two-byte inputs take their UTF-16 order from where the zero sits,
// and three-byte inputs fall back to utf-8.
TEST(DetectEncoding, AsTheHostTellsIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "utf-8"},
        {"{}", "utf-8"},
        {"1", "utf-8"},
        {"\xef\xbb\xbf{}", "utf-8-sig"},
        {std::string("\xfe\xff\x00[", 4), "utf-16"},
        {std::string("\xff\xfe[\x00", 4), "utf-16"},
        {std::string("\x00\x00\xfe\xff", 4), "utf-32"},
        {std::string("\xff\xfe\x00\x00", 4), "utf-32"},  // not UTF-16's BOM followed by NUL
        {std::string("\x00[\x00]", 4), "utf-16-be"},
        {std::string("[\x00]\x00", 4), "utf-16-le"},
        {std::string("\x00\x00\x00[", 4), "utf-32-be"},
        {std::string("[\x00\x00\x00", 4), "utf-32-le"},
        {std::string("\x00" "1", 2), "utf-16-be"},
        {std::string("1\x00", 2), "utf-16-le"},
        {std::string("1\x00\x00", 3), "utf-8"},  // three bytes: neither
        {std::string("\x00\x00\x00", 3), "utf-8"},
    };
    for (const auto& [bytes, encoding] : cases) {
        // PrintToString prints the bytes with their escapes, so a failing case made of zero bytes
        // is still legible in the message.
        EXPECT_EQ(ks::json::detect_encoding(bytes), encoding) << testing::PrintToString(bytes);
    }
}

}  // namespace
