// Base64 text written in place, for byte strings inside a JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base64.hpp"

namespace ks::json {

// Length of the text of `size` bytes.
constexpr std::size_t base64_size(std::size_t size, bool pad = true) {
    return pad ? (size + 2) / 3 * 4 : size / 3 * 4 + (size % 3 == 0 ? 0 : size % 3 + 1);
}

// Writes the base64 of `data` at `out` (room for base64_size bytes) and
// returns its length.
std::size_t write_base64(std::span<const std::uint8_t> data, char* out,
                         base64::Alphabet alphabet = base64::Alphabet::Standard, bool pad = true);

}  // namespace ks::json
