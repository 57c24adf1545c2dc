// Base64url (with padding) of the base64url (with padding) of bytes, in one
// pass with no copy of the inner text: 9 bytes make 12 inner characters,
// which make 16 outer ones, so each 9-byte group is written on its own and
// only the last, shorter group needs both paddings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ks::base64url_twice {

constexpr std::size_t padded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
constexpr std::size_t encoded_size(std::size_t bytes) { return padded_size(padded_size(bytes)); }

// Writes the text of the bytes given to write(), in order, from `out`, which
// holds encoded_size() of their total.
class Encoder {
public:
    explicit Encoder(char* out) : out_(out) {}

    void write(std::span<const std::uint8_t> bytes);
    // Writes the last group; returns the end of the text.
    char* finish();

private:
    static constexpr std::size_t kGroup = 9;
    char* out_;
    std::array<std::uint8_t, kGroup> carry_{};
    std::size_t carried_ = 0;
};

// At least as many bytes as decode() writes for a text of `size` characters.
constexpr std::size_t decoded_size_bound(std::size_t size) { return size / 4 * 3 / 4 * 3 + 3; }

// The bytes of a text in the exact form Encoder writes (both layers whole
// padded groups of "A-Za-z0-9-_", "=" only at the end of each) into `out`,
// which holds decoded_size_bound(text.size()); returns how many. nullopt
// for any other text, which the caller reads the lenient way.
std::optional<std::size_t> decode(std::string_view text, std::uint8_t* out);

}  // namespace ks::base64url_twice
