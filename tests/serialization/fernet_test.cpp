// Fernet tokens: layout, round trips, and refusal of every kind of bad token.
// The refusal cases build tokens whose HMAC is valid, so they reach the checks
// that come after it.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "base64.hpp"
#include "fernet.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ks::fernet::InvalidToken;
using ks::fernet::Key;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The key bytes count up from first and wrap at 256, so counting_key(0) and counting_key(1) differ
// in every byte.
Key counting_key(std::uint8_t first) {
    Key key;
    std::iota(key.begin(), key.end(), first);
    return key;
}

const ks::crypto::Algorithms kAlgorithms;
const Key kKey = counting_key(0);
// A fixed IV, so make_token output depends only on its arguments.
const std::array<std::uint8_t, 16> kIv = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Both helpers use the URL-safe alphabet with encode's default padding.
Bytes raw(std::string_view token) { return ks::base64::decode(token, ks::base64::Alphabet::UrlSafe); }
std::string text(const Bytes& data) { return ks::base64::encode(data, ks::base64::Alphabet::UrlSafe); }

Bytes decrypt(const Key& key, std::string_view token) {
    // An exact-sized heap copy, so the sanitizer build catches any read past the end.
    const Bytes copy(token.begin(), token.end());
    return ks::fernet::decrypt(kAlgorithms, key, copy);
}

// Appends a valid HMAC under `key` to `body` and encodes it: a token that
// passes verification whatever the body holds.
std::string seal(const Key& key, Bytes body) {
    unsigned char mac[32];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), 16, body.data(), body.size(), mac, &size);
    body.insert(body.end(), mac, mac + size);
    return text(body);
}

// Header plus AES-128-CBC of `blocks` without adding padding, so a test can
// choose the padding bytes itself.
Bytes body_with_raw_blocks(const Key& key, const Bytes& blocks, std::uint8_t version = 0x80) {
    Bytes body = {version, 0, 0, 0, 0, 0x1d, 0xc0, 0x9e, 0xb0};
    body.insert(body.end(), kIv.begin(), kIv.end());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data() + 16, kIv.data());
    // Padding is off, so blocks must be a multiple of 16 and their last bytes act as whatever
    // padding the test chose.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(blocks.size() + 16);
    int len = 0;
    int last = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, blocks.data(), static_cast<int>(blocks.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + len, &last);
    EVP_CIPHER_CTX_free(ctx);
    body.insert(body.end(), out.begin(), out.begin() + len + last);
    return body;
}

Bytes block_ending(std::initializer_list<std::uint8_t> tail) {
    Bytes block(16 - tail.size(), 'x');
    block.insert(block.end(), tail);
    return block;
}

TEST(FernetToken, RoundTripsAndLaysOutEveryField) {
    for (std::size_t size : {0, 1, 2, 15, 16, 17, 31, 32, 33, 1000}) {
        SCOPED_TRACE("plaintext of " + std::to_string(size) + " bytes");
        Bytes plaintext(size);
        std::iota(plaintext.begin(), plaintext.end(), std::uint8_t{7});
        const std::uint64_t time = 0x0102030405060708;
        const std::string token = ks::fernet::make_token(kAlgorithms, kKey, plaintext, time, kIv);

        const Bytes data = raw(token);
        // Padding always adds 1 to 16 bytes, so 15 bytes become 16 and 16 bytes become 32.
        const std::size_t cipher_size = (size / 16 + 1) * 16;
        // Version 1, time 8, IV 16, ciphertext, HMAC 32.
        ASSERT_EQ(data.size(), 1 + 8 + 16 + cipher_size + 32);
        // Padded base64 uses 4 characters for each started group of 3 bytes.
        EXPECT_EQ(token.size(), (data.size() + 2) / 3 * 4);  // padded base64url
        EXPECT_EQ(token.find_first_of("+/"), std::string::npos);
        EXPECT_EQ(data[0], 0x80);
        // The time 0x0102030405060708 appears as bytes 1 to 8, most significant first.
        EXPECT_EQ(Bytes(data.begin() + 1, data.begin() + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(Bytes(data.begin() + 9, data.begin() + 25), Bytes(kIv.begin(), kIv.end()));
        EXPECT_EQ(decrypt(kKey, token), plaintext);
    }
}

TEST(FernetToken, EmptyMapTokenHasTheSizeTheEncryptedFormRestsOn) {
    const std::string token = ks::fernet::encrypt(kAlgorithms, kKey, bytes("{}"));
    // "{}" pads to one 16-byte block: 1 + 8 + 16 + 16 + 32 = 73 bytes, and ⌈73/3⌉·4 = 100
    // characters.
    EXPECT_EQ(raw(token).size(), 73u);
    EXPECT_EQ(token.size(), 100u);
}

TEST(FernetToken, DependsOnEveryInputAndOnNothingElse) {
    const Bytes plaintext = bytes("hello");
    const std::string base = ks::fernet::make_token(kAlgorithms, kKey, plaintext, 499162800, kIv);
    EXPECT_EQ(ks::fernet::make_token(kAlgorithms, kKey, plaintext, 499162800, kIv), base);

    auto other_iv = kIv;
    other_iv[15] ^= 1;
    EXPECT_NE(ks::fernet::make_token(kAlgorithms, kKey, plaintext, 499162800, other_iv), base);
    // The time differs by one second.
    EXPECT_NE(ks::fernet::make_token(kAlgorithms, kKey, plaintext, 499162801, kIv), base);
    EXPECT_NE(ks::fernet::make_token(kAlgorithms, kKey, bytes("hellp"), 499162800, kIv), base);
    // A key different in every byte.
    EXPECT_NE(ks::fernet::make_token(kAlgorithms, counting_key(1), plaintext, 499162800, kIv), base);
}

TEST(FernetToken, EncryptStampsTheCurrentTimeAndAFreshIv) {
    const auto now = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
    const std::uint64_t before = now();
    const std::string first = ks::fernet::encrypt(kAlgorithms, kKey, bytes("same"));
    const std::string second = ks::fernet::encrypt(kAlgorithms, kKey, bytes("same"));
    const std::uint64_t after = now();

    const Bytes data = raw(first);
    std::uint64_t stamped = 0;
    // Rebuilds the big-endian stamp from bytes 1 to 8.
    for (int i = 1; i <= 8; ++i) stamped = stamped << 8 | data[i];
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    const Bytes other = raw(second);
    // The IV bytes of the two tokens must differ.
    EXPECT_NE(Bytes(data.begin() + 9, data.begin() + 25), Bytes(other.begin() + 9, other.begin() + 25));
    EXPECT_EQ(decrypt(kKey, first), bytes("same"));
    EXPECT_EQ(decrypt(kKey, second), bytes("same"));
}

// Flipping the lowest and the highest bit of every byte covers the header, IV, ciphertext and
// HMAC. Each flip must be refused.
TEST(FernetToken, AnyChangedByteIsRefused) {
    const Bytes data = raw(ks::fernet::make_token(kAlgorithms, kKey, bytes("twenty bytes of text"), 499162800, kIv));
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80}) {
            SCOPED_TRACE("byte " + std::to_string(i) + " ^ " + std::to_string(flip));
            Bytes changed = data;
            changed[i] ^= flip;
            EXPECT_THROW(decrypt(kKey, text(changed)), InvalidToken);
        }
    }
}

// Truncates both the bytes, re-encoding them validly, and the text itself, which can leave a
// length base64 cannot have.
TEST(FernetToken, EveryTruncationIsRefused) {
    const std::string token = ks::fernet::make_token(kAlgorithms, kKey, bytes("hello"), 499162800, kIv);
    const Bytes data = raw(token);
    for (std::size_t n = 0; n < data.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        EXPECT_THROW(decrypt(kKey, text(Bytes(data.begin(), data.begin() + n))), InvalidToken);
    }
    for (std::size_t n = 0; n < token.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " characters");
        EXPECT_THROW(decrypt(kKey, std::string_view(token).substr(0, n)), InvalidToken);
    }
}

TEST(FernetToken, AnotherKeyIsRefused) {
    const std::string token = ks::fernet::encrypt(kAlgorithms, kKey, bytes("hello"));
    // Byte 0 is in the HMAC half, so this key fails only verification.
    Key other_signing_half = kKey;
    other_signing_half[0] ^= 1;
    EXPECT_THROW(decrypt(counting_key(1), token), InvalidToken);
    EXPECT_THROW(decrypt(other_signing_half, token), InvalidToken);
}

TEST(FernetToken, MalformedTextIsRefused) {
    const std::string good = ks::fernet::make_token(kAlgorithms, kKey, bytes("hello"), 499162800, kIv);
    std::string unpadded = good;
    while (unpadded.back() == '=') unpadded.pop_back();
    for (std::string_view token : {std::string_view(""), std::string_view("%%%%"), std::string_view("gA"),
                                   std::string_view("\xff\xfe"), std::string_view(unpadded)}) {
        SCOPED_TRACE("'" + std::string(token) + "'");
        EXPECT_THROW(decrypt(kKey, token), InvalidToken);
    }
}

TEST(FernetToken, TextIsReadLenientlyLikeTheHostDecoder) {
    const std::string good = ks::fernet::make_token(kAlgorithms, kKey, bytes("hello"), 499162800, kIv);
    std::string broken = good;
    // The second insert counts positions in the already-changed text.
    broken.insert(20, "\n");
    broken.insert(40, " ");
    std::string standard_alphabet = good;
    for (char& c : standard_alphabet) c = c == '-' ? '+' : c == '_' ? '/' : c;
    EXPECT_EQ(decrypt(kKey, broken), bytes("hello"));
    EXPECT_EQ(decrypt(kKey, standard_alphabet), bytes("hello"));
}

// Each body is sealed with a valid HMAC, so refusal must come from the checks on version, length
// and padding.
TEST(FernetToken, SealedButMalformedBodiesAreRefused) {
    // The control case shows the sealing helper makes tokens that decrypt.
    ASSERT_EQ(decrypt(kKey, seal(kKey, body_with_raw_blocks(kKey, block_ending({2, 2})))),
              bytes("xxxxxxxxxxxxxx"));

    struct Case {
        const char* name;
        Bytes body;
    };
    // Header with zero ciphertext bytes.
    Bytes header_only = body_with_raw_blocks(kKey, {});
    Bytes ragged = body_with_raw_blocks(kKey, block_ending({1}));
    // Leaves 15 bytes in the last block.
    ragged.pop_back();
    Bytes overlong = body_with_raw_blocks(kKey, block_ending({1}));
    overlong.push_back(0);
    // Only version 0x80 is accepted. Padding values must lie in 1 to 16, and in the last case the
    // final 3 says three padding bytes, but the middle one is 2.
    const Case cases[] = {
        {"version 0x81", body_with_raw_blocks(kKey, block_ending({1}), 0x81)},
        {"version 0x00", body_with_raw_blocks(kKey, block_ending({1}), 0x00)},
        {"no ciphertext", header_only},
        {"version byte only", Bytes{0x80}},
        {"nothing at all", Bytes{}},
        {"ciphertext one byte short of a block", ragged},
        {"ciphertext one byte past a block", overlong},
        {"padding byte 0", body_with_raw_blocks(kKey, block_ending({0}))},
        {"padding byte 17", body_with_raw_blocks(kKey, block_ending({17}))},
        {"padding bytes disagree", body_with_raw_blocks(kKey, block_ending({3, 2, 3}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(decrypt(kKey, seal(kKey, c.body)), InvalidToken);
    }
}

// A 32-byte key encodes as 44 characters ending in one "=". Leading spaces and a newline inside
// the text are accepted.
TEST(FernetKey, ParsesLenientlyAndRefusesAnythingButThirtyTwoBytes) {
    const std::string good = ks::fernet::encode_key(kKey);
    ASSERT_EQ(good.size(), 44u);
    EXPECT_EQ(good.back(), '=');
    EXPECT_EQ(ks::fernet::parse_key(bytes(good)), kKey);
    EXPECT_EQ(ks::fernet::parse_key(bytes(" " + good.substr(0, 22) + "\n" + good.substr(22))), kKey);

    // Every refused text must give this exact message.
    const std::string message = "Fernet key must be 32 url-safe base64-encoded bytes.";
    const Bytes thirty_one(31, 0xab), thirty_three(33, 0xab);
    for (const std::string& text : {std::string(""), good.substr(0, 43), good.substr(0, 40),
                                    ks::base64::encode(thirty_one, ks::base64::Alphabet::UrlSafe),
                                    ks::base64::encode(thirty_three, ks::base64::Alphabet::UrlSafe),
                                    good.substr(0, 41) + "%%="}) {
        SCOPED_TRACE("'" + text + "'");
        try {
            ks::fernet::parse_key(bytes(text));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

}  // namespace
