/*
 * Checks that a byte range is UTF-8 that also admits the three-byte forms of the surrogates, and
 * reports whether every byte was ASCII. Runs of ASCII are skipped a block at a time; each
 * non-ASCII lead byte then picks a sequence length, and its tail bytes and second-byte limits are
 * checked.
 */
#include "utf8_text.hpp"

#include <cstdint>
#include <cstring>

#include "simd.hpp"

namespace ks::json {

namespace {

// A continuation byte has the bit pattern 10xxxxxx.
inline bool is_tail(unsigned char b) { return (b & 0xc0) == 0x80; }

}  // namespace

// Empty input returns true with `ascii` true; on a false return `ascii` describes only the bytes
// read so far.
bool is_utf8_with_surrogates(const unsigned char* data, std::size_t size, bool& ascii) noexcept {
    ascii = true;
    std::size_t i = 0;
    while (i < size) {
        // Most text is ASCII: step over it 64, then 16 bytes at a time
        // (eight at a time without SSE2).
#if KS_JSON_SSE2
        while (i + 64 <= size) {
            const auto* at = reinterpret_cast<const __m128i*>(data + i);
            // OR-ing the four 16-byte loads keeps any set top bit, so one movemask tells whether
            // any of the 64 bytes is 0x80 or above.
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                             _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
            // Leaves `i` at the start of the 64-byte block; the 16-byte loop then finds the first
            // block holding the byte.
            if (_mm_movemask_epi8(any) != 0) break;
            i += 64;
        }
        while (i + 16 <= size) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            if (_mm_movemask_epi8(chunk) != 0) break;
            i += 16;
        }
#else
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080u) != 0) break;
            i += 8;
        }
#endif
        if (i >= size) break;
        const unsigned char lead = data[i];
        // ASCII bytes shorter than a block are taken singly; the loop then returns to the block
        // skips.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        const std::size_t left = size - i;
        // 0xc0 and 0xc1 would only make overlong forms, so they fall to the final rejection.
        if (lead >= 0xc2 && lead <= 0xdf) {
            if (left < 2 || !is_tail(data[i + 1])) return false;
            i += 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            // The length check comes before any tail byte is read, so a sequence cut off at the
            // end is never read past `size`. 0xed is accepted with any tail, which admits ED
            // A0..BF, the surrogates.
            if (left < 3 || !is_tail(data[i + 1]) || !is_tail(data[i + 2])) return false;
            // For example, E0 9F BF would spell U+07FF, which fits in two bytes.
            if (lead == 0xe0 && data[i + 1] < 0xa0) return false;  // overlong
            i += 3;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            if (left < 4 || !is_tail(data[i + 1]) || !is_tail(data[i + 2]) || !is_tail(data[i + 3])) return false;
            if (lead == 0xf0 && data[i + 1] < 0x90) return false;  // overlong
            // For example, F4 90 80 80 would spell U+110000.
            if (lead == 0xf4 && data[i + 1] > 0x8f) return false;  // beyond U+10FFFF
            i += 4;
        } else {
            // Stray continuation bytes (0x80..0xbf), 0xc0, 0xc1 and 0xf5..0xff.
            return false;
        }
    }
    return true;
}

}  // namespace ks::json
