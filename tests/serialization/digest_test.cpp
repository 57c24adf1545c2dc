// Known answers are the published SHA-2 test values (FIPS 180 examples).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "digest.hpp"

namespace {

// Views the bytes of the text without copying, so the text must outlive the span. The literals and
// constants used here do.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Built once at static initialisation and shared by every test in this file.
const ks::crypto::Algorithms kAlgorithms;

// 56 bytes plus the 0x80 byte and the 8-byte length make 65 bytes, more than one 64-byte block, so
// SHA-256 of this takes two blocks.
constexpr std::string_view kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct KnownAnswer {
    std::string_view algorithm;
    std::string_view message;
    std::string_view hex;
};

const KnownAnswer kKnownAnswers[] = {
    {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", kTwoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
     "8086072ba1e7cc2358baeca134c825a7"},
    {"sha384", "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
     "274edebfe76f65fbd51ad2f14898b95b"},
    {"sha512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"sha512", "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
};

TEST(HexDigest, MatchesKnownAnswers) {
    for (const auto& c : kKnownAnswers) {
        SCOPED_TRACE(std::string(c.algorithm) + " of '" + std::string(c.message) + "'");
        EXPECT_EQ(ks::digest::hex_digest(kAlgorithms, c.algorithm, bytes(c.message)), std::string(c.hex));
    }
}

// Only the exact lowercase names are accepted. The last name holds a NUL inside its
// seven-character length, so it is refused only when the whole view is compared rather than a
// NUL-terminated copy.
TEST(HexDigest, NamesOutsideTheThreeExactOnesAreRefused) {
    using namespace std::string_view_literals;
    const std::string_view names[] = {"SHA256", "sha-256", "sha256 ", " sha256", "sha1",      "md5",
                                      "sha224", "sha3_256", "",       "sha25",   "sha256\0"sv};
    for (std::string_view name : names) {
        SCOPED_TRACE("'" + std::string(name) + "'");
        EXPECT_EQ(ks::digest::hex_digest(kAlgorithms, name, bytes("abc")), std::nullopt);
    }
}

TEST(Sha256, RawDigestMatchesKnownAnswers) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const auto& c : kKnownAnswers) {
        if (c.algorithm != "sha256") continue;
        SCOPED_TRACE("'" + std::string(c.message) + "'");
        std::string hex;
        // The raw digest is turned into hex by hand, high nibble first in lowercase, so it can be
        // compared with the same table hex_digest is checked against.
        for (auto b : ks::digest::sha256(kAlgorithms, bytes(c.message))) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        EXPECT_EQ(hex, c.hex);
    }
}

}  // namespace
