// Pieces of indented JSON text in pure ASCII, as the registry file uses them.
// `String` is any std::basic_string of char.
#pragma once

#include <cstddef>

namespace ks::keys::json {

namespace detail {

constexpr char kHexDigits[] = "0123456789abcdef";

template <class String>
void append_u_escape(String& out, char32_t unit) {
    const char buf[6] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                         kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
    out.append(buf, sizeof buf);
}

// Printable ASCII other than the quotation mark and the reverse solidus.
constexpr bool is_plain(char32_t cp) { return cp >= 0x20 && cp <= 0x7E && cp != '"' && cp != '\\'; }

}  // namespace detail

// Appends one code point, escaped: short escapes for the quotation mark, the
// reverse solidus and \b \f \n \r \t; \uXXXX (lowercase) for every other code
// point outside U+0020..U+007E; a UTF-16 surrogate pair above U+FFFF. A lone
// surrogate is written as its own \uXXXX escape.
template <class String>
void append_escaped(String& out, char32_t cp) {
    if (detail::is_plain(cp)) {
        out += static_cast<char>(cp);
        return;
    }
    switch (cp) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (cp > 0xFFFF) {
        const char32_t v = cp - 0x10000;
        detail::append_u_escape(out, 0xD800 | ((v >> 10) & 0x3FF));
        detail::append_u_escape(out, 0xDC00 | (v & 0x3FF));
    } else {
        detail::append_u_escape(out, cp);
    }
}

// Appends a quoted JSON string. `units` are code points, one per element: the
// host keeps its text as arrays of 1-, 2- or 4-byte code points.
template <class String, class Unit>
void append_quoted(String& out, const Unit* units, std::size_t count) {
    out.reserve(out.size() + count + 2);
    out += '"';
    std::size_t i = 0;
    while (i < count) {
        // Copy runs of plain characters in one go.
        std::size_t run = i;
        while (run < count && detail::is_plain(static_cast<char32_t>(units[run]))) ++run;
        if constexpr (sizeof(Unit) == 1) {
            out.append(reinterpret_cast<const char*>(units + i), run - i);
        } else {
            for (std::size_t k = i; k < run; ++k) out += static_cast<char>(units[k]);
        }
        if (run == count) break;
        append_escaped(out, static_cast<char32_t>(units[run]));
        i = run + 1;
    }
    out += '"';
}

// A line break followed by two spaces per nesting level.
template <class String>
void append_line_break(String& out, int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace ks::keys::json
