// Lowercase hexadecimal text of bytes, high half of each byte first: the
// form of every digest and random identifier this library writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ks::hex {

inline std::string lower(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0xf];
    }
    return text;
}

}  // namespace ks::hex
