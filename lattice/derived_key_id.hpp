#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ks::lattice {

// "ks-lattice-" and the first 16 lowercase hex digits of SHA-256(key): one
// secret key always gets the same identifier, whatever its level.
std::string derived_key_id(std::span<const std::uint8_t> key);

}  // namespace ks::lattice
