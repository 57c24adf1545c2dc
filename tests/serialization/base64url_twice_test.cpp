// The one-pass double base64url against the plain encoder applied twice,
// and its decoder against the lenient decoder applied twice.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64.hpp"
#include "base64url_twice.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ks::base64::Alphabet;

std::string twice(const Bytes& data) {
    const std::string inner = ks::base64::encode(data, Alphabet::UrlSafe, true);
    return ks::base64::encode(Bytes(inner.begin(), inner.end()), Alphabet::UrlSafe, true);
}

// Both layers read the lenient way, or nullopt when either refuses.
std::optional<Bytes> lenient_twice(const std::string& text) {
    try {
        return ks::base64::decode(ks::base64::decode(text, Alphabet::UrlSafe), Alphabet::UrlSafe);
    } catch (const ks::base64::DecodeError&) {
        return std::nullopt;
    }
}

std::optional<Bytes> one_pass(const std::string& text) {
    Bytes out(ks::base64url_twice::decoded_size_bound(text.size()));
    const auto size = ks::base64url_twice::decode(text, out.data());
    if (!size) return std::nullopt;
    out.resize(*size);
    return out;
}

Bytes random_bytes(std::mt19937& rng, std::size_t size) {
    Bytes data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// Encodes `data` handing it to the encoder in pieces of the given sizes (cycled).
std::string encode_in_pieces(const Bytes& data, const std::vector<std::size_t>& pieces) {
    std::string out(ks::base64url_twice::encoded_size(data.size()), '?');
    ks::base64url_twice::Encoder encoder(out.data());
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t piece = std::min(pieces[i % pieces.size()], data.size() - at);
        encoder.write(std::span(data).subspan(at, piece));
        at += piece;
    }
    EXPECT_EQ(encoder.finish(), out.data() + out.size());
    return out;
}

TEST(Base64UrlTwice, EqualsTheEncoderAppliedTwiceForAnySizeAndSplit) {
    std::mt19937 rng(7);
    const std::vector<std::vector<std::size_t>> splits = {{1 << 20}, {1}, {2, 7}, {8, 9, 10}, {4096}, {5, 13, 1}};
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 200; ++size) sizes.push_back(size);
    // Around the pieces that the encoder takes whole (512 groups of 9 bytes).
    for (std::size_t size : {4607, 4608, 4609, 4617, 9216, 9217, 50'000}) sizes.push_back(size);
    for (const std::size_t size : sizes) {
        const Bytes data = random_bytes(rng, size);
        const std::string expected = twice(data);
        for (const auto& pieces : splits) {
            SCOPED_TRACE(std::to_string(size) + " bytes, first piece " + std::to_string(pieces[0]));
            ASSERT_EQ(encode_in_pieces(data, pieces), expected);
            ASSERT_EQ(one_pass(expected), data);
        }
    }
}

TEST(Base64UrlTwice, DecodesOnlyItsOwnFormAndThenAgreesWithTheLenientReading) {
    std::mt19937 rng(11);
    // Every change either takes the text out of the encoder's form (nullopt)
    // or leaves a text whose bytes the lenient reading gives too.
    const char changes[] = {'=', '+', '/', '-', '_', 'A', ' ', '\n', '\x80', '\0'};
    for (std::size_t size : {0, 1, 2, 3, 8, 9, 10, 17, 18, 19, 73, 100}) {
        const std::string good = twice(random_bytes(rng, size));
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (const char c : changes) {
                for (const bool insert : {false, true}) {
                    std::string text = good;
                    if (insert) {
                        text.insert(at, 1, c);
                    } else {
                        text[at] = c;
                    }
                    const auto ours = one_pass(text);
                    if (!ours) continue;
                    SCOPED_TRACE("'" + text + "'");
                    ASSERT_EQ(ours, lenient_twice(text));
                }
            }
        }
    }
}

TEST(Base64UrlTwice, RefusesTextsTheLenientReadingTakesDifferently) {
    const std::string good = twice(Bytes{'{', '}', 1, 2, 3});
    std::string unpadded_inner;  // inner text without its "=", encoded again
    {
        std::string inner = ks::base64::encode(Bytes{'{', '}', 1, 2, 3}, Alphabet::UrlSafe, false);
        unpadded_inner = ks::base64::encode(Bytes(inner.begin(), inner.end()), Alphabet::UrlSafe, true);
    }
    std::string standard = good;
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    const std::string cases[] = {
        good.substr(0, good.size() - 1),  // outer padding cut short
        good + "====",                    // padding past the end
        good.substr(0, 4) + "\n" + good.substr(4),
        unpadded_inner,
        "AAA=AAAA",  // padding inside the text
        "====",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE("'" + text + "'");
        EXPECT_EQ(one_pass(text), std::nullopt);
    }
    if (standard != good) {
        EXPECT_EQ(one_pass(standard), std::nullopt);
    }
}

}  // namespace
