/*
 * Computes SHA-2 digests with one EVP_Digest call into a buffer of OpenSSL's largest digest size.
 * sha256 trims that buffer to 32 bytes. hex_digest picks the digest by name and hex-encodes only
 * the bytes actually written.
 */
#include "digest.hpp"

#include <algorithm>
#include <stdexcept>

#include "hex.hpp"

namespace ks::digest {

std::size_t digest_into(const EVP_MD* md, std::span<const std::uint8_t> data,
                        std::span<std::uint8_t, EVP_MAX_MD_SIZE> out) {
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) {
        throw std::runtime_error("SHA-2 digest failed");
    }
    return size;
}

std::array<std::uint8_t, 32> sha256(const crypto::Algorithms& algorithms, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> out;
    digest_into(algorithms.sha256(), data, out);
    std::array<std::uint8_t, 32> result;
    // SHA-256 writes exactly 32 bytes, so these are the whole digest.
    std::copy_n(out.begin(), result.size(), result.begin());
    return result;
}

std::optional<std::string> hex_digest(const crypto::Algorithms& algorithms, std::string_view algorithm,
                                      std::span<const std::uint8_t> data) {
    const EVP_MD* md = algorithms.digest_named(algorithm);
    // An unknown name returns before anything is hashed.
    if (md == nullptr) return std::nullopt;
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> out;
    const std::size_t size = digest_into(md, data, out);
    // The size reported by EVP_Digest limits the hex to 64, 96 or 128 characters for the three
    // digests.
    return hex::lower(std::span<const std::uint8_t>(out.data(), size));
}

}  // namespace ks::digest
