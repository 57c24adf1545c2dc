// SHA-2 digests on OpenSSL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ks::digest {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// Lowercase hex digest for "sha256", "sha384" or "sha512" (exact names);
// std::nullopt for any other name.
std::optional<std::string> hex_digest(std::string_view algorithm, std::span<const std::uint8_t> data);

}  // namespace ks::digest
