// Base64 and base64url in the forms this library speaks.
//
// Reading is lenient, as the host's own decoder is: every character outside
// the alphabet is skipped, the remaining ones must make whole groups of four
// (padding completes the last group), and a complete padding sequence ends
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ks::base64 {

enum class Alphabet {
    Standard,  // "+/" ; reading skips "-_"
    UrlSafe,   // "-_" ; reading also takes "+/"
};

// Thrown for text that does not decode; what() is the message shown to callers.
class DecodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

std::string encode(std::span<const std::uint8_t> data, Alphabet alphabet = Alphabet::Standard,
                   bool pad = true);

std::vector<std::uint8_t> decode(std::span<const std::uint8_t> text,
                                 Alphabet alphabet = Alphabet::Standard);

inline std::vector<std::uint8_t> decode(std::string_view text, Alphabet alphabet = Alphabet::Standard) {
    return decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), alphabet);
}

// Text in the exact form encode() writes with padding: whole groups of four
// alphabet characters, "=" only as the last one or two. exact_size() is the
// size of its bytes, or nothing for text of another length or padding;
// decode_exact() writes that many bytes to `out` and returns false, having
// written some, for text with any other character. Either way such text is
// decode()'s to read, with the same result.
std::optional<std::size_t> exact_size(std::string_view text);
bool decode_exact(std::string_view text, std::uint8_t* out, Alphabet alphabet = Alphabet::Standard);

}  // namespace ks::base64
