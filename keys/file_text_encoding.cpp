#include "file_text_encoding.hpp"

#include <cstring>

#include "json/utf8_text.hpp"

namespace ks::keys {

bool reads_as_utf8_text(std::string_view bytes) noexcept {
    if (bytes.empty()) return true;
    if (bytes.starts_with("\xef\xbb\xbf")) return false;
    for (std::size_t k = 0; k < 2 && k < bytes.size(); ++k) {
        if (bytes[k] == '\0') return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    if (!ks::json::is_utf8_with_surrogates(p, bytes.size())) return false;
    // In such text 0xED always leads three bytes; before 0xA0..0xBF it
    // starts an encoded surrogate (U+D800..U+DFFF).
    while ((p = static_cast<const unsigned char*>(std::memchr(p, 0xed, static_cast<std::size_t>(end - p))))) {
        if (p[1] >= 0xa0) return false;
        p += 3;
    }
    return true;
}

}  // namespace ks::keys
