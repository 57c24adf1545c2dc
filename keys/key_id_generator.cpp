/*
 * Builds registry key identifiers. random_hex draws bytes from RAND_bytes and hex-encodes them,
 * and it throws with OpenSSL's queued error text on failure. format_key_id joins prefix,
 * zero-padded year and month, and hex with hyphens.
 */
#include "key_id_generator.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "hex.hpp"

namespace ks::keys {

std::string random_hex(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        throw std::runtime_error(std::string("random source failed: ") + reason);
    }
    return hex::lower(bytes);
}

std::string format_key_id(std::string_view prefix, int year, int month, std::string_view hex) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d", year, month);
    std::string id;
    id.reserve(prefix.size() + hex.size() + 8);
    id.append(prefix).append("-").append(date).append("-").append(hex);
    return id;
}

}  // namespace ks::keys
