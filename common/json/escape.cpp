#include "json/escape.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "json/simd.hpp"

namespace ks::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The text of every character below U+0100: an escape, or the character
// itself. Padded to six bytes so that it is always stored whole; `length`
// of them count.
struct ByteText {
    char text[6];
    std::uint8_t length;
};

constexpr auto kByteTexts = [] {
    std::array<ByteText, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c < 0x20 || c >= 0x7f) {
            table[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
        } else {
            table[c] = {{static_cast<char>(c)}, 1};
        }
    }
    const char shorts[][2] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& s : shorts) table[static_cast<unsigned char>(s[0])] = {{'\\', s[1]}, 2};
    return table;
}();

// The two hex digits of each byte, in memory order on this little-endian target.
static_assert(std::endian::native == std::endian::little);
constexpr auto kHexPairs = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<std::uint16_t>(kHex[b >> 4] | kHex[b & 15] << 8);
    return table;
}();

inline char* write_u_escape(char* out, std::uint32_t unit) {
    const std::uint32_t digits = kHexPairs[(unit >> 8) & 0xff] | std::uint32_t{kHexPairs[unit & 0xff]} << 16;
    std::memcpy(out, "\\u", 2);
    std::memcpy(out + 2, &digits, 4);
    return out + 6;
}

// Writes the text of one character, escaped or not; stores at most
// kMaxEscapedPerUnit bytes.
inline char* write_char(char* out, std::uint32_t c) {
    if (c < 0x100) {
        const ByteText& t = kByteTexts[c];
        std::memcpy(out, t.text, sizeof t.text);
        return out + t.length;
    }
    if (c > 0xffff) {
        const std::uint32_t v = c - 0x10000;
        out = write_u_escape(out, 0xd800 | (v >> 10));
        return write_u_escape(out, 0xdc00 | (v & 0x3ff));
    }
    return write_u_escape(out, c);
}

#if KS_JSON_SSE2
// Sixteen units narrowed to one byte each. Units that need no escape keep
// their value; every unit at or above 0x80 lands on a byte that also needs
// one (the saturating packs clamp to 0x00 or 0xff, never into the printable
// range), so the test below holds for the wide units as well.
inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i load16(const std::uint16_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    return _mm_packus_epi16(a, b);
}

inline __m128i load16(const std::uint32_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Bit k set when byte k needs an escape. The signed compare with 0x20 takes
// both the control characters and every byte from 0x80 up.
inline unsigned escape_mask(__m128i bytes) {
    const __m128i control_or_high = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7f));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control_or_high, quote), _mm_or_si128(backslash, del))));
}
#endif

}  // namespace

// Room: every unit consumed has produced at most kMaxEscapedPerUnit bytes,
// so with 16 units still to come the whole 16-byte store fits, and so does
// the padded store of any character.
template <class Unit>
char* write_escaped(const Unit* units, std::size_t count, char* out) {
    std::size_t i = 0;
#if KS_JSON_SSE2
    while (i + 16 <= count) {
        const __m128i bytes = load16(units + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        const unsigned mask = escape_mask(bytes);
        if (mask == 0) {
            out += 16;
            i += 16;
        } else if ((mask & (mask - 1)) == 0) {
            // One escape: the plain units before it are stored already.
            const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
            out = write_char(out + plain, units[i + plain]);
            i += plain + 1;
        } else {
            // Dense escapes (non-Latin or mixed text): character by
            // character, which costs less than a reload per escape.
            for (std::size_t k = 0; k < 16; ++k) out = write_char(out, units[i + k]);
            i += 16;
        }
    }
#endif
    for (; i < count; ++i) out = write_char(out, units[i]);
    return out;
}

template char* write_escaped(const std::uint8_t*, std::size_t, char*);
template char* write_escaped(const std::uint16_t*, std::size_t, char*);
template char* write_escaped(const std::uint32_t*, std::size_t, char*);

}  // namespace ks::json
