#include "json/escape.hpp"

#include <emmintrin.h>

#include <array>
#include <cstring>

namespace ks::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escape of an ASCII character, padded to six bytes so that it is always
// stored whole; `length` of them count.
struct AsciiEscape {
    char text[6];
    std::uint8_t length;
};

constexpr auto kAsciiEscapes = [] {
    std::array<AsciiEscape, 128> table{};
    for (unsigned c = 0; c < 128; ++c) {
        if (c < 0x20 || c == 0x7f) table[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
    }
    const char shorts[][2] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& s : shorts) table[static_cast<unsigned char>(s[0])] = {{'\\', s[1]}, 2};
    return table;
}();

inline bool needs_escape(std::uint32_t c) { return c < 0x20 || c >= 0x7f || c == '"' || c == '\\'; }

inline char* write_u_escape(char* out, std::uint32_t unit) {
    out[0] = '\\';
    out[1] = 'u';
    out[2] = kHex[(unit >> 12) & 15];
    out[3] = kHex[(unit >> 8) & 15];
    out[4] = kHex[(unit >> 4) & 15];
    out[5] = kHex[unit & 15];
    return out + 6;
}

// Writes the escape of one character that needs one; stores at most
// kMaxEscapedPerUnit bytes.
inline char* write_escape(char* out, std::uint32_t c) {
    if (c < 0x80) {
        const AsciiEscape& e = kAsciiEscapes[c];
        std::memcpy(out, e.text, sizeof e.text);
        return out + e.length;
    }
    if (c > 0xffff) {
        const std::uint32_t v = c - 0x10000;
        out = write_u_escape(out, 0xd800 | (v >> 10));
        return write_u_escape(out, 0xdc00 | (v & 0x3ff));
    }
    return write_u_escape(out, c);
}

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

}  // namespace

// Room: every unit consumed has produced at most kMaxEscapedPerUnit bytes,
// so with 16 units still to come the whole 16-byte store fits, and so does
// the padded store of one escape.
template <class Unit>
char* write_escaped(const Unit* units, std::size_t count, char* out) {
    std::size_t i = 0;
    while (i + 16 <= count) {
        const __m128i bytes = load16(units + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        const unsigned mask = escape_mask(bytes);
        if (mask == 0) {
            out += 16;
            i += 16;
            continue;
        }
        const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
        out += plain;
        i += plain;
        // Escapes often come in runs (non-Latin text): stay scalar through one.
        do {
            out = write_escape(out, units[i]);
            ++i;
        } while (i < count && needs_escape(units[i]));
    }
    for (; i < count; ++i) {
        const std::uint32_t c = units[i];
        if (needs_escape(c)) {
            out = write_escape(out, c);
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

template char* write_escaped(const std::uint8_t*, std::size_t, char*);
template char* write_escaped(const std::uint16_t*, std::size_t, char*);
template char* write_escaped(const std::uint32_t*, std::size_t, char*);

}  // namespace ks::json
