/*
 * Hashes the key with SHA-256 and hex-encodes the first 8 digest bytes after a fixed prefix.
 */
#include "derived_key_id.hpp"

#include <openssl/sha.h>

#include "hex.hpp"

namespace ks::lattice {

std::string derived_key_id(std::span<const std::uint8_t> key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(key.data(), key.size(), digest);
    return "ks-lattice-" + hex::lower(std::span<const std::uint8_t>(digest, 8));
}

}  // namespace ks::lattice
