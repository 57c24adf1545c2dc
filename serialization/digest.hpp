// SHA-2 digests on OpenSSL.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto_algorithms.hpp"

namespace ks::digest {

// The digest of `data` under `md` in `out`; returns its size.
std::size_t digest_into(const EVP_MD* md, std::span<const std::uint8_t> data,
                        std::span<std::uint8_t, EVP_MAX_MD_SIZE> out);

std::array<std::uint8_t, 32> sha256(const crypto::Algorithms& algorithms, std::span<const std::uint8_t> data);

// Lowercase hex digest for "sha256", "sha384" or "sha512" (exact names);
// std::nullopt for any other name.
std::optional<std::string> hex_digest(const crypto::Algorithms& algorithms, std::string_view algorithm,
                                      std::span<const std::uint8_t> data);

}  // namespace ks::digest
