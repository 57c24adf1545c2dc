// The reader's scans of JSON text held in units of type Unit: 1-byte units
// (a str's Latin-1 storage or UTF-8 bytes), 2- or 4-byte units (a str's
// wider storage).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.hpp"

namespace ks::json {

// What unit_at() gives past the end of the text: no character has this value.
constexpr std::uint32_t kEndOfText = 0xffffffffu;

template <class Unit>
[[gnu::always_inline]] inline std::uint32_t unit_at(const Unit* s, std::size_t n, std::size_t i) {
    return i < n ? static_cast<std::uint32_t>(s[i]) : kEndOfText;
}

inline bool is_json_space(std::uint32_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The end of the run of [s + i, s + n) of characters that stand for
// themselves in a string (no quote, backslash or control character): n when
// the text ends first. With kTrackWide, `wide` tells whether the run has a
// unit of 0x80 or above; otherwise it is left as it was.
template <bool kTrackWide, class Unit>
[[gnu::always_inline]] inline std::size_t plain_run(const Unit* s, std::size_t n, std::size_t i, bool& wide) {
#if KS_JSON_SSE2
    if constexpr (sizeof(Unit) == 1) {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control = _mm_set1_epi8(0x1f);
        const auto stops_in = [&](__m128i chunk) {
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                _mm_cmpeq_epi8(_mm_max_epu8(chunk, control), control));
        };
        const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)); };
        unsigned high = 0;
        std::size_t clean = 0;  // chunks passed so far
        while (i + 16 <= n) {
            // Past 64 plain bytes the run is a long one (a key, a blob):
            // 64 bytes a step with one test, until a stop is near.
            if (++clean > 4) {
                while (i + 64 <= n) {
                    const __m128i a = load(i), b = load(i + 16), c = load(i + 32), d = load(i + 48);
                    const __m128i stop =
                        _mm_or_si128(_mm_or_si128(stops_in(a), stops_in(b)), _mm_or_si128(stops_in(c), stops_in(d)));
                    if (_mm_movemask_epi8(stop) != 0) break;
                    if (kTrackWide) {
                        high |= static_cast<unsigned>(
                            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))));
                    }
                    i += 64;
                }
                clean = 0;
                if (i + 16 > n) break;
            }
            const __m128i chunk = load(i);
            const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stops_in(chunk)));
            const unsigned highs = kTrackWide ? static_cast<unsigned>(_mm_movemask_epi8(chunk)) : 0;
            if (stops != 0) {
                const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
                if (kTrackWide) wide = (high | (highs & ((1u << k) - 1))) != 0;
                return i + k;
            }
            high |= highs;
            i += 16;
        }
        if (kTrackWide) wide = high != 0;
    }
#else
    if constexpr (sizeof(Unit) == 1) {
        // Eight bytes a step in a word. A byte's high bit is set in `stops`
        // when it is a quote, a backslash or below 0x20; a borrow may set
        // it in a byte after one that is, never in the first.
        static_assert(std::endian::native == std::endian::little);  // the first byte is the lowest
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        std::uint64_t high = 0;
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            const std::uint64_t quote = word ^ (kOnes * '"');
            const std::uint64_t backslash = word ^ (kOnes * '\\');
            const std::uint64_t stops = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                         ((word - kOnes * 0x20) & ~word)) &
                                        kHighs;
            if (stops != 0) {
                const unsigned k = static_cast<unsigned>(__builtin_ctzll(stops)) / 8;
                const std::uint64_t before = k == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * k);
                if (kTrackWide) wide = ((high | (word & before)) & kHighs) != 0;
                return i + k;
            }
            high |= word;
            i += 8;
        }
        if (kTrackWide) wide = (high & kHighs) != 0;
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t c = s[i];
        if (c == '"' || c == '\\' || c < 0x20) return i;
        if (kTrackWide && c >= 0x80) wide = true;
    }
    return i;
}

}  // namespace ks::json
