/*
 * Names a key by hashing it with SHA-256 and writing the first 8 digest bytes as 16 lowercase hex
 * digits after the fixed prefix.
 */
#include "key_id.hpp"

#include <openssl/sha.h>

namespace ks::lattice {

std::string derived_key_id(std::span<const std::uint8_t> key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(key.data(), key.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string id = "ks-lattice-";
    for (int i = 0; i < 8; ++i) {
        id += hex[digest[i] >> 4];
        id += hex[digest[i] & 15];
    }
    return id;
}

}  // namespace ks::lattice
