// The characters of a JSON string with escapes, as the host reads them: an
// escaped high surrogate joins an escaped low one right after it; any other
// surrogate stays a lone character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan.hpp"
#include "utf8_text.hpp"

namespace ks::json {

// What read_escaped() returns for a string that is not JSON.
constexpr std::size_t kNotJson = static_cast<std::size_t>(-1);

inline int hex_value(std::uint32_t c) {
    if (c - '0' < 10) return static_cast<int>(c - '0');
    if (c - 'a' < 6) return static_cast<int>(c - 'a' + 10);
    if (c - 'A' < 6) return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The value of the four hex digits from `first`, or -1.
template <class Unit>
inline std::int32_t hex4(const Unit* s, std::size_t n, std::size_t first) {
    std::int32_t v = 0;
    for (std::size_t k = first; k < first + 4; ++k) {
        const int h = k < n ? hex_value(static_cast<std::uint32_t>(s[k])) : -1;
        if (h < 0) return -1;
        v = (v << 4) | h;
    }
    return v;
}

// The plain units [first, last) as characters; UTF-8 (kUtf8) already checked.
template <class Unit, bool kUtf8>
inline void append_plain(const Unit* s, std::size_t first, std::size_t last, std::vector<char32_t>& out) {
    if constexpr (kUtf8) {
        const unsigned char* p = s + first;
        const unsigned char* end = s + last;
        while (p < end) {
            if (*p < 0x80) {
                out.push_back(*p++);
            } else {
                out.push_back(decode_utf8_sequence(p));
            }
        }
    } else {
        out.insert(out.end(), s + first, s + last);
    }
}

// The characters of the string whose text starts at `start` (after its
// opening quote), where the plain run from `start` ends at `stop`, into
// `out`; returns the index just past its closing quote, or kNotJson.
template <class Unit, bool kUtf8>
std::size_t read_escaped(const Unit* s, std::size_t n, std::size_t start, std::size_t stop,
                         std::vector<char32_t>& out) {
    const auto at = [&](std::size_t k) { return unit_at(s, n, k); };
    out.clear();
    append_plain<Unit, kUtf8>(s, start, stop, out);
    std::size_t i = stop;
    while (true) {
        const std::uint32_t c = at(i);
        if (c == '"') return i + 1;
        if (c != '\\') return kNotJson;  // the end of the input or a control character
        const std::uint32_t e = at(i + 1);
        i += 2;
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                const std::int32_t unit = hex4(s, n, i);
                if (unit < 0) return kNotJson;
                i += 4;
                std::uint32_t character = static_cast<std::uint32_t>(unit);
                if (character >= 0xd800 && character <= 0xdbff && at(i) == '\\' && at(i + 1) == 'u') {
                    const std::int32_t low = hex4(s, n, i + 2);
                    if (low < 0) return kNotJson;
                    if (low >= 0xdc00 && low <= 0xdfff) {
                        character = 0x10000 + ((character - 0xd800) << 10) + (static_cast<std::uint32_t>(low) - 0xdc00);
                        i += 6;
                    }
                }
                out.push_back(character);
                break;
            }
            default: return kNotJson;
        }
        bool wide = false;
        const std::size_t end = plain_run<false>(s, n, i, wide);
        append_plain<Unit, kUtf8>(s, i, end, out);
        i = end;
    }
}

}  // namespace ks::json
