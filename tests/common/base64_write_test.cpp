// Base64 written in place, against the published vectors and the encoder
// that returns a new text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64.hpp"
#include "json/base64_write.hpp"

namespace {

using ks::base64::Alphabet;

// Prefilled with '?' so an unwritten character shows, and the returned count must equal the size
// base64_size predicts.
std::string written(const std::vector<std::uint8_t>& data, Alphabet alphabet, bool pad) {
    std::string out(ks::json::base64_size(data.size(), pad), '?');
    EXPECT_EQ(ks::json::write_base64(data, out.data(), alphabet, pad), out.size());
    return out;
}

// The RFC 4648 test vectors, standard alphabet, padded.
TEST(WriteBase64, PublishedVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : vectors) {
        const std::string s = plain;
        EXPECT_EQ(written({s.begin(), s.end()}, Alphabet::Standard, true), text);
    }
}

TEST(WriteBase64, SameAsTheEncoderForEveryLengthAndForm) {
    // A fixed seed, so each run checks the same bytes.
    std::mt19937 rng(5);
    for (std::size_t size = 0; size <= 40; ++size) {
        std::vector<std::uint8_t> data(size);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        if (size == 3) data = {0xfb, 0xff, 0xbf};  // the two characters that differ between alphabets
        for (const Alphabet alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            for (const bool pad : {true, false}) {
                EXPECT_EQ(written(data, alphabet, pad), ks::base64::encode(data, alphabet, pad)) << size;
            }
        }
    }
}

}  // namespace
