// JSON string literals in pure ASCII, as the host's JSON writer makes them
// with its default ensure_ascii: the quotation mark, the backslash and the
// five short control escapes as themselves, every other character outside
// U+0020..U+007E as \uXXXX (lowercase hex), characters above U+FFFF as their
// UTF-16 surrogate pair, a lone surrogate as its own escape.
//
// Plain C++ over code points of 1, 2 or 4 bytes (the host keeps its text in
// one of those widths); `String` is any std::basic_string of char.
//
// The reference that the engine's bulk escaper (json/escape.hpp) is tested
// and timed against; nothing the modules ship uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ks::json {

namespace detail {

// 0 = copy as is, 'u' = \u escape, else the letter of a short escape.
inline constexpr auto kEscapeTable = [] {
    struct Table {
        char code[128];
    } t{};
    for (int c = 0; c < 128; ++c) t.code[c] = (c < 0x20 || c == 0x7f) ? 'u' : 0;
    t.code['"'] = '"';
    t.code['\\'] = '\\';
    t.code['\b'] = 'b';
    t.code['\f'] = 'f';
    t.code['\n'] = 'n';
    t.code['\r'] = 'r';
    t.code['\t'] = 't';
    return t;
}();

template <class String>
void append_u_escape(String& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char buf[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                         kHex[unit & 15]};
    out.append(buf, 6);
}

template <class String, class Unit>
void append_plain(String& out, const Unit* units, std::size_t from, std::size_t to) {
    if constexpr (sizeof(Unit) == 1) {
        out.append(reinterpret_cast<const char*>(units + from), to - from);
    } else {
        for (; from < to; ++from) out.push_back(static_cast<char>(units[from]));
    }
}

}  // namespace detail

// Appends the quoted literal of `count` code points.
template <class String, class Unit>
void append_quoted(String& out, const Unit* units, std::size_t count) {
    out.push_back('"');
    std::size_t run = 0;  // start of the pending run of characters copied as is
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = static_cast<std::make_unsigned_t<Unit>>(units[i]);
        if (c < 128 && detail::kEscapeTable.code[c] == 0) continue;
        detail::append_plain(out, units, run, i);
        run = i + 1;
        if (c < 128 && detail::kEscapeTable.code[c] != 'u') {
            out.push_back('\\');
            out.push_back(detail::kEscapeTable.code[c]);
        } else if (c > 0xffff) {
            const std::uint32_t v = c - 0x10000;
            detail::append_u_escape(out, 0xd800 | (v >> 10));
            detail::append_u_escape(out, 0xdc00 | (v & 0x3ff));
        } else {
            detail::append_u_escape(out, c);
        }
    }
    detail::append_plain(out, units, run, count);
    out.push_back('"');
}

}  // namespace ks::json
