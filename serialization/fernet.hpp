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

namespace ks::fernet {

// Anything that is not a valid token under the key in hand. The message says
// nothing about which check failed.
struct InvalidToken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Key = std::array<std::uint8_t, 32>;  // signing key (16) | encryption key (16)

// Reads the base64url text of a key leniently, as the host's urlsafe_b64decode
// does; throws std::invalid_argument("Fernet key must be 32 url-safe
// base64-encoded bytes.") when it does not decode to exactly 32 bytes.
Key parse_key(std::span<const std::uint8_t> key_text);

// The 44-character base64url text of a key, with its padding.
std::string encode_key(const Key& key);

// The token for the given time (seconds since the epoch) and IV.
std::string make_token(const Key& key, std::span<const std::uint8_t> plaintext, std::uint64_t time,
                       std::span<const std::uint8_t, 16> iv);

// A token stamped with the current time and a fresh random IV.
std::string encrypt(const Key& key, std::span<const std::uint8_t> plaintext);

// Checks the HMAC in constant time before decrypting anything, then decrypts.
// The token's age is never tested. Throws InvalidToken for bad base64, a wrong
// version, a token too short or of the wrong shape, a bad HMAC or bad padding.
std::vector<std::uint8_t> decrypt(const Key& key, std::span<const std::uint8_t> token);

}  // namespace ks::fernet
