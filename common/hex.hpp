// Lowercase hexadecimal text of bytes, high half of each byte first: the
// form of every digest and random identifier this library writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ks::hex {

// Writes 2 * bytes.size() characters from `out`; returns their end.
inline char* write_lower(std::span<const std::uint8_t> bytes, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        *out++ = kDigits[byte >> 4];
        *out++ = kDigits[byte & 0xf];
    }
    return out;
}

inline std::string lower(std::span<const std::uint8_t> bytes) {
    std::string text(2 * bytes.size(), '\0');
    write_lower(bytes, text.data());
    return text;
}

}  // namespace ks::hex
