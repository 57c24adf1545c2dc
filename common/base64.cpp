/*
 * Encodes and decodes base64 in either alphabet. encode writes groups of four characters with
 * optional padding. decode reads leniently, a character at a time, with a small state machine.
 * exact_size and decode_exact form a strict path for well-formed padded text, which a caller can
 * try before falling back to decode. Decoding uses 256-entry tables, built at compile time, that
 * map a byte to its 6-bit value or to kSkip.
 */
#include "base64.hpp"

#include <array>

namespace ks::base64 {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kSkip = 0xff;

// Every byte starts as kSkip, including "=". The standard characters are always mapped, so the
// UrlSafe table accepts "+/" as well as "-_".
constexpr std::array<std::uint8_t, 256> make_table(Alphabet alphabet) {
    std::array<std::uint8_t, 256> table{};
    table.fill(kSkip);
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<std::uint8_t>(kStandard[i])] = i;
    }
    if (alphabet == Alphabet::UrlSafe) {
        table['-'] = 62;
        table['_'] = 63;
    }
    return table;
}

constexpr auto kStandardTable = make_table(Alphabet::Standard);
constexpr auto kUrlSafeTable = make_table(Alphabet::UrlSafe);

}  // namespace

std::string encode(std::span<const std::uint8_t> data, Alphabet alphabet, bool pad) {
    const char* chars = alphabet == Alphabet::UrlSafe ? kUrlSafe : kStandard;
    std::string out;
    // Room for the padded length: every started group of three bytes takes four characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += chars[(v >> 18) & 63];
        out += chars[(v >> 12) & 63];
        out += chars[(v >> 6) & 63];
        out += chars[v & 63];
    }
    const std::size_t rest = data.size() - i;
    // One byte left gives two characters; for example, "M" gives "TQ==". Two bytes left give three
    // characters and one "=".
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16;
        out += chars[(v >> 18) & 63];
        out += chars[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        out += chars[(v >> 18) & 63];
        out += chars[(v >> 12) & 63];
        out += chars[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::vector<std::uint8_t> decode(std::span<const std::uint8_t> text, Alphabet alphabet) {
    const auto& table = alphabet == Alphabet::UrlSafe ? kUrlSafeTable : kStandardTable;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    // quad_pos is the position within the current group of four. left holds the bits of the last
    // character not yet written to a byte, and pads counts the consecutive "=" seen.
    int quad_pos = 0;
    int pads = 0;
    std::uint32_t left = 0;
    for (const std::uint8_t ch : text) {
        if (ch == '=') {
            // Padding counts only after two data characters of a group; once
            // it completes the group, the rest of the input is ignored.
            if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
                // Any bits still in left are dropped; the bytes of the short group have already
                // been written.
                return out;
            }
            continue;
        }
        // Bytes outside the table, such as whitespace or "-" in the standard alphabet, are skipped
        // without changing the group position.
        const std::uint8_t v = table[ch];
        if (v == kSkip) continue;
        pads = 0;
        switch (quad_pos) {
            case 0:
                left = v;
                quad_pos = 1;
                break;
            case 1:
                // Each data character after the first in a group completes one byte from left and
                // the new 6 bits. For example, "T" (19) then "Q" (16) give (19<<2)|(16>>4) = 0x4D.
                out.push_back(static_cast<std::uint8_t>((left << 2) | (v >> 4)));
                left = v & 0x0f;
                quad_pos = 2;
                break;
            case 2:
                out.push_back(static_cast<std::uint8_t>((left << 4) | (v >> 2)));
                left = v & 0x03;
                quad_pos = 3;
                break;
            default:
                out.push_back(static_cast<std::uint8_t>((left << 6) | v));
                quad_pos = 0;
                break;
        }
    }
    if (quad_pos == 1) {
        // At this point out holds whole groups only, so out.size()/3*4+1 is the data-character
        // count; for example, "abcde" reports 5.
        throw DecodeError("Invalid base64-encoded string: number of data characters (" +
                          std::to_string(out.size() / 3 * 4 + 1) +
                          ") cannot be 1 more than a multiple of 4");
    }
    if (quad_pos != 0) {
        // Two or three data characters with no padding after them reach here.
        throw DecodeError("Incorrect padding");
    }
    return out;
}

std::optional<std::size_t> exact_size(std::string_view text) {
    const std::size_t n = text.size();
    if (n % 4 != 0) return std::nullopt;
    if (n == 0) return 0;
    // For example, "TQ==" has two pads and gives 4/4*3-2 = 1 byte. A length that is not a multiple
    // of 4 gives nothing.
    const std::size_t pads = text[n - 1] != '=' ? 0 : text[n - 2] != '=' ? 1 : 2;
    return n / 4 * 3 - pads;
}

bool decode_exact(std::string_view text, std::uint8_t* out, Alphabet alphabet) {
    const auto& table = alphabet == Alphabet::UrlSafe ? kUrlSafeTable : kStandardTable;
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    if (n == 0) return true;
    // Every group but the last is whole; "=" is outside the table.
    for (std::size_t i = 0; i + 4 < n; i += 4, out += 3) {
        const std::uint8_t a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        // Valid values are below 64, and kSkip has bits 0xc0 set, so one test rejects both a
        // foreign character and "=".
        if ((a | b | c | d) & 0xc0) return false;
        const std::uint32_t v = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
        out[0] = static_cast<std::uint8_t>(v >> 16);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v);
    }
    const std::uint8_t* last = in + n - 4;
    // data counts the non-padding characters of the last group: 4, 3 or 2. Padding contributes
    // zero bits.
    const std::size_t data = last[3] != '=' ? 4 : last[2] != '=' ? 3 : 2;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t value = k < data ? table[last[k]] : 0;
        if (value & 0xc0) return false;
        v = v << 6 | value;
    }
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v)};
    // A group with data characters writes data-1 bytes; "TQ==" writes one.
    for (std::size_t k = 0; k + 1 < data; ++k) out[k] = bytes[k];
    return true;
}

}  // namespace ks::base64
