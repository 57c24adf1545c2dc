// The head of one MessagePack value: its format byte and the bytes after it
// that say what the value is, up to its body (the bytes of a str, bin or
// ext, or the values of an array or map). Plain C++, without the host.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ks::serialization::msgpack_format {

// The kinds held whole in their head come first, up to float64.
enum class Kind : std::uint8_t {
    nil,
    boolean,
    unsigned_int,
    signed_int,
    float32,
    float64,
    str,
    bin,
    array,
    map,
    ext,
    never_used,  // 0xc1, which no value starts with
};

struct Head {
    Kind kind = Kind::nil;
    // boolean: 0 or 1; unsigned_int: the value; signed_int: its two's
    // complement bits; float32 and float64: their IEEE 754 bits.
    std::uint64_t bits = 0;
    // str, bin and ext: the bytes of the body (for ext, after its type
    // byte); array: items; map: entries.
    std::uint32_t count = 0;
    // The bytes of the head itself, from the format byte on.
    std::uint8_t size = 1;

    std::int64_t as_signed() const { return static_cast<std::int64_t>(bits); }
    double as_double() const {
        if (kind == Kind::float32) {
            const auto narrow = static_cast<std::uint32_t>(bits);
            float f;
            std::memcpy(&f, &narrow, sizeof f);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

namespace detail {

// The big-endian number of `n` bytes (0, 1, 2, 4 or 8) at `p`.
inline std::uint64_t big_endian(const unsigned char* p, unsigned n) {
    switch (n) {
        case 1: return p[0];
        case 2: return (std::uint64_t{p[0]} << 8) | p[1];
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
        }
        case 8: {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            return std::endian::native == std::endian::big ? v : __builtin_bswap64(v);
        }
        default: return 0;
    }
}

// Sign-extends the low `n` bytes of `v`.
inline std::uint64_t sign_extend(std::uint64_t v, unsigned n) {
    const unsigned shift = 64 - 8 * n;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v << shift) >> shift);
}

}  // namespace detail

// Reads the head at `p`, from which `left` bytes (at least one) may be read.
// False when the input ends inside the head; the body is not looked at.
// Inlined, so that a reader's hot loop keeps the head in registers.
[[gnu::always_inline]] inline bool read_head(const unsigned char* p, std::size_t left, Head& head) {
    const unsigned char b = p[0];
    head.size = 1;
    head.count = 0;
    head.bits = 0;
    // The formats held whole in their first byte, most often met first.
    if (b <= 0x7f) {
        head.kind = Kind::unsigned_int;
        head.bits = b;
        return true;
    }
    if (b < 0xc0) {
        if (b >= 0xa0) {
            head.kind = Kind::str;
            head.count = b & 0x1f;
        } else {
            head.kind = b >= 0x90 ? Kind::array : Kind::map;
            head.count = b & 0x0f;
        }
        return true;
    }
    if (b >= 0xe0) {
        head.kind = Kind::signed_int;
        head.bits = detail::sign_extend(b, 1);
        return true;
    }
    // The rest: a kind, then a field of 0 to 8 bytes (a length, a count or a
    // number), and for ext a type byte.
    unsigned field = 0;
    bool is_length = false;  // the field is a length or count, not a number
    switch (b) {
        case 0xc0: head.kind = Kind::nil; return true;
        case 0xc1: head.kind = Kind::never_used; return true;
        case 0xc2: case 0xc3: head.kind = Kind::boolean; head.bits = b & 1; return true;
        case 0xc4: case 0xc5: case 0xc6:
            head.kind = Kind::bin; field = 1u << (b - 0xc4); is_length = true; break;
        case 0xc7: case 0xc8: case 0xc9:
            head.kind = Kind::ext; field = 1u << (b - 0xc7); is_length = true; break;
        case 0xca: head.kind = Kind::float32; field = 4; break;
        case 0xcb: head.kind = Kind::float64; field = 8; break;
        case 0xcc: case 0xcd: case 0xce: case 0xcf:
            head.kind = Kind::unsigned_int; field = 1u << (b - 0xcc); break;
        case 0xd0: case 0xd1: case 0xd2: case 0xd3:
            head.kind = Kind::signed_int; field = 1u << (b - 0xd0); break;
        case 0xd4: case 0xd5: case 0xd6: case 0xd7: case 0xd8:
            // fixext: a type byte and 1, 2, 4, 8 or 16 bytes of data.
            if (left < 2) return false;
            head.kind = Kind::ext;
            head.count = 1u << (b - 0xd4);
            head.size = 2;
            return true;
        case 0xd9: case 0xda: case 0xdb:
            head.kind = Kind::str; field = 1u << (b - 0xd9); is_length = true; break;
        case 0xdc: case 0xdd:
            head.kind = Kind::array; field = 2u << (b - 0xdc); is_length = true; break;
        default:  // 0xde, 0xdf
            head.kind = Kind::map; field = 2u << (b - 0xde); is_length = true; break;
    }
    const unsigned type_byte = head.kind == Kind::ext ? 1 : 0;
    if (left < 1 + field + type_byte) return false;
    const std::uint64_t v = detail::big_endian(p + 1, field);
    head.size = static_cast<std::uint8_t>(1 + field + type_byte);
    if (is_length) {
        head.count = static_cast<std::uint32_t>(v);  // at most four bytes
    } else {
        head.bits = head.kind == Kind::signed_int ? detail::sign_extend(v, field) : v;
    }
    return true;
}

}  // namespace ks::serialization::msgpack_format
