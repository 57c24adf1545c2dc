// UTF-8 as the host decodes it with errors="surrogatepass": the standard
// forms plus the three-byte forms of the surrogates U+D800..U+DFFF, which
// stay lone characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::json {

// True when [data, data + size) is wholly such UTF-8; `ascii` then tells
// whether every byte is below 0x80.
bool is_utf8_with_surrogates(const unsigned char* data, std::size_t size, bool& ascii) noexcept;

// The code point of the sequence at `p`, whose lead byte is 0x80 or above,
// in text that is_utf8_with_surrogates accepted; `p` moves past it.
inline std::uint32_t decode_utf8_sequence(const unsigned char*& p) noexcept {
    const std::uint32_t lead = *p;
    if (lead < 0xe0) {
        const std::uint32_t c = ((lead & 0x1f) << 6) | (p[1] & 0x3f);
        p += 2;
        return c;
    }
    if (lead < 0xf0) {
        const std::uint32_t c = ((lead & 0x0f) << 12) | ((p[1] & 0x3fu) << 6) | (p[2] & 0x3f);
        p += 3;
        return c;
    }
    const std::uint32_t c = ((lead & 0x07) << 18) | ((p[1] & 0x3fu) << 12) | ((p[2] & 0x3fu) << 6) | (p[3] & 0x3f);
    p += 4;
    return c;
}

}  // namespace ks::json
