// The lenient reader must agree with the host's base64 module; the expected
// values below are what base64.b64decode / urlsafe_b64decode answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base64.hpp"

using ks::base64::Alphabet;
using ks::base64::DecodeError;

namespace {

// Lower-case hex, so the expected bytes can be written as short strings.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// error is checked only for refused input, so accepted cases leave it empty.
struct DecodeCase {
    const char* text;
    std::optional<const char*> standard;  // hex, or nullopt when refused
    std::optional<const char*> url_safe;
    const char* error = "";
};

// Characters outside an alphabet are skipped, so "-_-_" decodes to nothing in the standard
// alphabet but to three bytes in the URL-safe one.
const DecodeCase kCases[] = {
    {"", "", ""},
    {"YWJj", "616263", "616263"},
    {"YW Jj\n", "616263", "616263"},
    {"*Y*W*J*j*", "616263", "616263"},
    {"YWI=", "6162", "6162"},
    {"YQ==", "61", "61"},
    {"YQ==YWJj", "61", "61"},      // complete padding ends the input
    {"YWJj====", "616263", "616263"},
    {"ab=c=", "69b7", "69b7"},     // a lone pad is forgotten once data follows
    {"====", "", ""},
    {"=YQ==", "61", "61"},
    {"Y=Q==", "61", "61"},
    {"-_-_", "", "fbffbf"},
    {"+/+/", "fbffbf", "fbffbf"},
    {"YWI", std::nullopt, std::nullopt, "Incorrect padding"},
    {"YQ", std::nullopt, std::nullopt, "Incorrect padding"},
    {"YQ=YWJj", std::nullopt, std::nullopt, "Incorrect padding"},
    {"Y", std::nullopt, std::nullopt,
     "Invalid base64-encoded string: number of data characters (1) cannot be 1 more than a multiple of 4"},
    {"YWJjZ", std::nullopt, std::nullopt,
     "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a multiple of 4"},
};

// Accepted input must decode to the expected hex; refused input must throw DecodeError with
// exactly the host's message.
void expect_decode(const char* text, Alphabet alphabet, const std::optional<const char*>& expected,
                   const char* error) {
    SCOPED_TRACE(std::string("input '") + text + "'");
    if (expected) {
        EXPECT_EQ(hex(ks::base64::decode(text, alphabet)), *expected);
    } else {
        try {
            ks::base64::decode(text, alphabet);
            ADD_FAILURE() << "accepted";
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), error);
        }
    }
}

}  // namespace

TEST(Base64Decode, MatchesTheHostDecoder) {
    for (const auto& c : kCases) {
        expect_decode(c.text, Alphabet::Standard, c.standard, c.error);
        expect_decode(c.text, Alphabet::UrlSafe, c.url_safe, c.error);
    }
}

// Bytes above 0x7f are skipped like any other character outside the alphabet, with the span
// overload's default alphabet.
TEST(Base64Decode, SkipsBytesOutsideAscii) {
    const std::uint8_t text[] = {'Y', 0xff, 'W', 0x80, 'J', 'j'};
    EXPECT_EQ(hex(ks::base64::decode(std::span(text))), "616263");
}

// Bytes fb ff bf are the group whose characters differ between alphabets; the last argument false
// drops the padding.
TEST(Base64Encode, PaddingAndAlphabets) {
    const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0xbf, 0x61};
    EXPECT_EQ(ks::base64::encode(bytes), "+/+/YQ==");
    EXPECT_EQ(ks::base64::encode(bytes, Alphabet::UrlSafe), "-_-_YQ==");
    EXPECT_EQ(ks::base64::encode(bytes, Alphabet::UrlSafe, false), "-_-_YQ");
    EXPECT_EQ(ks::base64::encode(std::span(bytes).first(2)), "+/8=");
    EXPECT_EQ(ks::base64::encode({}), "");
}

// Lengths 0 to 69 cover every remainder mod 3 many times over.
TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        for (auto alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            for (bool pad : {true, false}) {
                std::string text = ks::base64::encode(bytes, alphabet, pad);
                // The lenient reader refuses missing padding, so it is put back: one byte encodes
                // as "YQ", and (4 - 2) % 4 adds two '='.
                if (!pad) text.append((4 - text.size() % 4) % 4, '=');
                EXPECT_EQ(ks::base64::decode(text, alphabet), bytes) << n;
            }
        }
        // Appended after the checks, so length n is tested before byte n is added.
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

// The exact reader takes what the encoder writes, and for any other text
// either refuses it or agrees with the lenient reader.
TEST(Base64DecodeExact, TakesTheEncodersFormAndAgreesWithTheLenientReader) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        for (auto alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            const std::string text = ks::base64::encode(bytes, alphabet);
            const auto size = ks::base64::exact_size(text);
            ASSERT_EQ(size, bytes.size()) << n;
            std::vector<std::uint8_t> out(*size);
            ASSERT_TRUE(ks::base64::decode_exact(text, out.data(), alphabet)) << n;
            EXPECT_EQ(out, bytes) << n;
        }
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
    // Wrong lengths, misplaced or extra padding, whitespace, the other alphabet's characters, a
    // non-ASCII byte, and values that would need nonzero trailing bits.
    const char* const others[] = {"A", "AB=", "====", "A===", "AB=C", "=ABC", "AB==CDEF", "AB C", "AB\nC",
                                  "QR==", "QUI=", "-_AB", "+/AB", "AB\x80" "C", "ABCD====", "ABC=ABCD"};
    for (const std::string text : others) {
        for (auto alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            const auto size = ks::base64::exact_size(text);
            // Refusal by either step is allowed; only an accepted text is compared.
            if (!size) continue;
            std::vector<std::uint8_t> out(*size);
            if (!ks::base64::decode_exact(text, out.data(), alphabet)) continue;
            // Whatever the exact reader accepts it must read as the lenient reader does.
            EXPECT_EQ(out, ks::base64::decode(text, alphabet)) << text;
        }
    }
}
