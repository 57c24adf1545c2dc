/*
 * Names the encoding of raw JSON bytes: a byte-order mark decides first, then where zero bytes
 * fall among the first four; otherwise UTF-8.
 */
#include "encoding.hpp"

namespace ks::json {

const char* detect_encoding(std::string_view b) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    // The UTF-32 marks are checked first, since the little-endian one starts with the UTF-16 mark.
    if (b.starts_with(std::string_view("\x00\x00\xfe\xff", 4)) || b.starts_with(std::string_view("\xff\xfe\x00\x00", 4)))
        return "utf-32";
    if (b.starts_with("\xfe\xff") || b.starts_with("\xff\xfe")) return "utf-16";
    if (b.starts_with("\xef\xbb\xbf")) return "utf-8-sig";
    if (b.size() >= 4) {
        if (byte(0) == 0) return byte(1) != 0 ? "utf-16-be" : "utf-32-be";
        if (byte(1) == 0) return byte(2) != 0 || byte(3) != 0 ? "utf-16-le" : "utf-32-le";
    } else if (b.size() == 2) {
        if (byte(0) == 0) return "utf-16-be";
        if (byte(1) == 0) return "utf-16-le";
    }
    return "utf-8";
}

}  // namespace ks::json
