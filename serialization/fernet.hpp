// Fernet tokens: version byte 0x80 | time (64-bit big-endian seconds) | IV (16) |
// AES-128-CBC ciphertext with PKCS#7 padding | HMAC-SHA256 of everything before,
// all written as base64url with padding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_algorithms.hpp"
#include "token_contexts.hpp"

namespace ks::fernet {

// Anything that is not a valid token under the key in hand. The message says
// nothing about which check failed.
struct InvalidToken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the base64url text of a key leniently, as the host's urlsafe_b64decode
// does; throws std::invalid_argument("Fernet key must be 32 url-safe
// base64-encoded bytes.") when it does not decode to exactly 32 bytes.
Key parse_key(std::span<const std::uint8_t> key_text);

// The 44-character base64url text of a key, with its padding.
std::string encode_key(const Key& key);

// Takes the raw token bytes in order, in pieces of any size.
class ByteSink {
public:
    virtual void write(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~ByteSink() = default;
};

// The size of the raw token (before its base64url) over a plaintext of `plaintext_size` bytes.
constexpr std::size_t raw_token_size(std::size_t plaintext_size) {
    return 1 + 8 + 16 + (plaintext_size / 16 + 1) * 16 + 32;
}

// Writes the raw token for the given time (seconds since the epoch) and IV,
// a piece at a time, so no copy of the whole token is ever made.
void write_token(TokenContexts& contexts, const Key& key, std::span<const std::uint8_t> plaintext,
                 std::uint64_t time, std::span<const std::uint8_t, 16> iv, ByteSink& sink);

// The same, stamped with the current time and a fresh IV: 16 bytes asked of
// the kernel's CSPRNG for this token alone (getrandom), never kept or
// buffered, so no two processes of one fork can share one.
void write_new_token(TokenContexts& contexts, const Key& key, std::span<const std::uint8_t> plaintext,
                     ByteSink& sink);

// The token text for the given time and IV, with contexts made for the call.
std::string make_token(const crypto::Algorithms& algorithms, const Key& key, std::span<const std::uint8_t> plaintext,
                       std::uint64_t time, std::span<const std::uint8_t, 16> iv);

// A token text stamped with the current time and a fresh random IV.
std::string encrypt(const crypto::Algorithms& algorithms, const Key& key, std::span<const std::uint8_t> plaintext);

// Checks the raw token's HMAC in constant time before decrypting anything,
// then decrypts it in place; returns the plaintext, a part of `raw_token`.
// The token's age is never tested. Throws InvalidToken for a wrong version,
// a token too short or of the wrong shape, a bad HMAC or bad padding.
std::span<std::uint8_t> open_raw(TokenContexts& contexts, const Key& key, std::span<std::uint8_t> raw_token);

// The raw token of a token text, read leniently; InvalidToken for text that
// does not decode.
std::vector<std::uint8_t> read_token_text(std::span<const std::uint8_t> token);

// read_token_text(), then open_raw().
std::vector<std::uint8_t> decrypt(const crypto::Algorithms& algorithms, const Key& key,
                                  std::span<const std::uint8_t> token);

}  // namespace ks::fernet
