/*
 * Decides whether registry file bytes may be parsed as UTF-8 bytes. A leading byte order mark, or
 * a zero byte in the first two bytes, rules this out at once. Otherwise one pass checks
 * well-formed UTF-8, with surrogates allowed, and fills ascii. Only non-ASCII bytes are then
 * searched for an encoded surrogate, which clears both verdicts.
 */
#include "file_text_encoding.hpp"

#include <cstring>
#include <initializer_list>

#include "json/utf8_text.hpp"

namespace ks::keys {

namespace {

// 0xED before 0xA0..0xBF starts an encoded surrogate (U+D800..U+DFFF).
bool has_encoded_surrogate(std::string_view bytes) noexcept {
    if (bytes.size() < 2) return false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Searches one byte short of the end so that p[1] always exists. An 0xED in the last byte
    // cannot start a surrogate.
    while ((p = static_cast<const char*>(std::memchr(p, 0xed, static_cast<std::size_t>(end - p - 1)))) != nullptr) {
        if (static_cast<unsigned char>(p[1]) >= 0xa0 && static_cast<unsigned char>(p[1]) <= 0xbf) return true;
        ++p;
    }
    return false;
}

}  // namespace

FileText look_at_file_text(std::string_view bytes) noexcept {
    FileText text;
    for (const std::string_view mark : {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"}) {
        if (bytes.starts_with(mark)) text.reads_as_utf8_text = false;
    }
    for (std::size_t k = 0; k < 2 && k < bytes.size(); ++k) {
        if (bytes[k] == '\0') text.reads_as_utf8_text = false;
    }
    if (!text.reads_as_utf8_text) return text;
    const auto* units = reinterpret_cast<const unsigned char*>(bytes.data());
    text.checked_utf8 = ks::json::is_utf8_with_surrogates(units, bytes.size(), text.ascii);
    if (!text.ascii && has_encoded_surrogate(bytes)) text.reads_as_utf8_text = text.checked_utf8 = false;
    return text;
}

bool reads_as_utf8_text(std::string_view bytes) noexcept { return look_at_file_text(bytes).reads_as_utf8_text; }

}  // namespace ks::keys
