/*
 * Tests the random hex generator for length, alphabet and variety, and the key id formatter for
 * its zero padding.
 */
#include "key_id_generator.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using ks::keys::format_key_id;
using ks::keys::random_hex;

TEST(KeyId, RandomHexIsLowercaseTwoDigitsPerByte) {
    for (std::size_t n : {0u, 1u, 8u, 33u}) {
        const std::string hex = random_hex(n);
        EXPECT_EQ(hex.size(), 2 * n);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
}

TEST(KeyId, RandomHexDiffersBetweenCalls) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) seen.insert(random_hex(8));
    // All 64 draws of eight bytes must differ, so a repeated value fails the test.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(KeyId, FormatPadsYearAndMonth) {
    EXPECT_EQ(format_key_id("ks", 2026, 3, "00ff00ff00ff00ff"), "ks-202603-00ff00ff00ff00ff");
    // Year 987 is padded to four digits, giving -098712 after the empty prefix; a prefix with
    // hyphens is used as given.
    EXPECT_EQ(format_key_id("", 987, 12, "ab"), "-098712-ab");
    EXPECT_EQ(format_key_id("a-b", 2024, 1, ""), "a-b-202401-");
}

}  // namespace
