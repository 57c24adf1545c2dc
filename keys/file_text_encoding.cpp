#include "file_text_encoding.hpp"

#include <cstring>
#include <initializer_list>

namespace ks::keys {

bool reads_as_utf8_text(std::string_view bytes) noexcept {
    if (bytes.empty()) return true;
    for (const std::string_view mark : {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"}) {
        if (bytes.starts_with(mark)) return false;
    }
    for (std::size_t k = 0; k < 2 && k < bytes.size(); ++k) {
        if (bytes[k] == '\0') return false;
    }
    // 0xED before 0xA0..0xBF starts an encoded surrogate (U+D800..U+DFFF).
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while ((p = static_cast<const char*>(std::memchr(p, 0xed, static_cast<std::size_t>(end - p - 1)))) != nullptr) {
        if (static_cast<unsigned char>(p[1]) >= 0xa0 && static_cast<unsigned char>(p[1]) <= 0xbf) return false;
        ++p;
    }
    return true;
}

}  // namespace ks::keys
