// JSON string text in pure ASCII, written straight from a host string's own
// storage of 1-, 2- or 4-byte code units. The output is the host JSON
// writer's with ensure_ascii: \" \\ \b \f \n \r \t as short escapes, every
// other character outside U+0020..U+007E as \u and four lowercase hex
// digits, a character above U+FFFF as its surrogate pair, a lone surrogate
// as its own escape.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::json {

// Most bytes one code unit can become: a surrogate pair of escapes for a
// 4-byte unit, one escape otherwise.
template <class Unit>
inline constexpr std::size_t kMaxEscapedPerUnit = sizeof(Unit) == 4 ? 12 : 6;

// Room that write_escaped may use for `count` units (it may store scratch
// bytes past its result, never past this).
template <class Unit>
constexpr std::size_t max_escaped_size(std::size_t count) {
    return count * kMaxEscapedPerUnit<Unit>;
}

// Writes the escaped text of `count` units, without quotes, at `out` and
// returns the end of what it wrote. `out` needs max_escaped_size(count)
// bytes of room. Unit is std::uint8_t, std::uint16_t or std::uint32_t.
template <class Unit>
char* write_escaped(const Unit* units, std::size_t count, char* out);

// The same between quotation marks; needs max_escaped_size(count) + 2 bytes.
template <class Unit>
char* write_quoted(const Unit* units, std::size_t count, char* out) {
    *out++ = '"';
    out = write_escaped(units, count, out);
    *out++ = '"';
    return out;
}

extern template char* write_escaped(const std::uint8_t*, std::size_t, char*);
extern template char* write_escaped(const std::uint16_t*, std::size_t, char*);
extern template char* write_escaped(const std::uint32_t*, std::size_t, char*);

}  // namespace ks::json
