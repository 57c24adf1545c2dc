/*
 * Writes base64 into a buffer the caller provides and returns the number of characters written.
 * The buffer must have room for four characters per started group of three bytes when padding is
 * on; the encoding matches base64::encode.
 */
#include "json/base64_write.hpp"

namespace ks::json {

std::size_t write_base64(std::span<const std::uint8_t> data, char* out, base64::Alphabet alphabet, bool pad) {
    static constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* const chars = alphabet == base64::Alphabet::UrlSafe ? kUrlSafe : kStandard;
    const std::uint8_t* p = data.data();
    const std::uint8_t* const whole_end = p + data.size() / 3 * 3;
    char* o = out;
    for (; p != whole_end; p += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        // v holds 24 bits, so v >> 18 is already below 64 and needs no mask.
        o[0] = chars[v >> 18];
        o[1] = chars[(v >> 12) & 63];
        o[2] = chars[(v >> 6) & 63];
        o[3] = chars[v & 63];
    }
    const std::size_t rest = data.size() % 3;
    if (rest != 0) {
        // A missing second byte counts as zero. For example, "Ma" gives "TWE=", and "M" gives
        // "TQ==".
        const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (rest == 2 ? std::uint32_t{p[1]} << 8 : 0);
        *o++ = chars[v >> 18];
        *o++ = chars[(v >> 12) & 63];
        if (rest == 2) *o++ = chars[(v >> 6) & 63];
        if (pad) {
            *o++ = '=';
            if (rest == 1) *o++ = '=';
        }
    }
    // With no input, nothing is written and 0 is returned.
    return static_cast<std::size_t>(o - out);
}

}  // namespace ks::json
