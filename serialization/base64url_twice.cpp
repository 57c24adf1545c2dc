#include "base64url_twice.hpp"

#include <algorithm>
#include <cstring>

// The SSSE3 kernel, chosen at run time, on x86 only; KS_PORTABLE_ONLY (the
// CMake option) leaves it out so that the portable code is tested on x86 too.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KS_PORTABLE_ONLY)
#define KS_BASE64_SSSE3 1
#include <immintrin.h>
#else
#define KS_BASE64_SSSE3 0
#endif

namespace ks::base64url_twice {
namespace {

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kNotInAlphabet = 0xff;

// The two characters of each 12-bit value: half the lookups of one per character.
constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kChars[v >> 6], kChars[v & 63]};
    return pairs;
}();

constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotInAlphabet);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(kChars[i])] = i;
    return values;
}();

inline void encode3(const std::uint8_t* in, char* out) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xfff].data(), 2);
}

#if KS_BASE64_SSSE3
// 12 bytes -> 16 characters at a time, as long as 16 bytes can be read;
// returns how many bytes it took (a multiple of 12). The bits are spread to
// one 6-bit value per byte by two multiplications, and each value moved to
// its character by an offset picked per range of the alphabet.
[[gnu::target("ssse3")]] std::size_t encode_ssse3(const std::uint8_t* in, std::size_t size, char* out) {
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '-' - 62, '_' - 63, 'A', 0, 0);
    std::size_t at = 0;
    for (; at + 16 <= size; at += 12, out += 16) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), spread);
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        const __m128i values = _mm_or_si128(high, low);
        // 1..12 for 52..63, 13 for 0..25, 0 for 26..51.
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
    }
    return at;
}
#endif

// `size` bytes, a multiple of 3, into size / 3 * 4 characters.
void encode_run(const std::uint8_t* in, std::size_t size, char* out) {
#if KS_BASE64_SSSE3
    static const bool vector_unit = __builtin_cpu_supports("ssse3");
    std::size_t at = vector_unit ? encode_ssse3(in, size, out) : 0;
#else
    std::size_t at = 0;
#endif
    for (out += at / 3 * 4; at < size; at += 3, out += 4) encode3(in + at, out);
}

// 9 bytes -> 12 inner characters -> 16 outer ones.
inline void encode_group(const std::uint8_t* in, char* out) {
    std::uint8_t inner[12];
    for (int i = 0; i < 3; ++i) encode3(in + 3 * i, reinterpret_cast<char*>(inner) + 4 * i);
    for (int i = 0; i < 4; ++i) encode3(inner + 3 * i, out + 4 * i);
}

char* encode_padded(const std::uint8_t* in, std::size_t size, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, out += 4) encode3(in + i, out);
    if (i == size) return out;
    std::uint8_t last[3] = {in[i], i + 1 < size ? in[i + 1] : std::uint8_t{0}, 0};
    encode3(last, out);
    out[3] = '=';
    if (i + 1 == size) out[2] = '=';
    return out + 4;
}

// Decodes whole groups of alphabet characters, "=" allowed only as the
// padding of the last one; returns the end of the output, or null.
std::uint8_t* decode_padded(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    if (size % 4 != 0) return nullptr;
    for (std::size_t i = 0; i < size; i += 4) {
        const std::uint8_t* group = in + i;
        std::size_t data = 4;
        if (i + 4 == size) {
            if (group[3] == '=') data = group[2] == '=' ? 2 : 3;
        }
        std::uint32_t v = 0;
        std::uint8_t bad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint8_t value = k < data ? kValues[group[k]] : 0;
            bad |= value;
            v = v << 6 | (value & 63);
        }
        if (bad & 0xc0) return nullptr;
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                       static_cast<std::uint8_t>(v)};
        std::memcpy(out, bytes, data - 1);
        out += data - 1;
    }
    return out;
}

// 4 characters -> 3 bytes; a character outside the alphabet sets high bits of `bad`.
inline void decode4(const std::uint8_t* in, std::uint8_t* out, std::uint8_t& bad) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t value = kValues[in[k]];
        bad |= value;
        v = v << 6 | (value & 63);
    }
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
}

// 16 outer characters -> 12 inner ones -> 9 bytes, none of them padding.
inline bool decode_group(const std::uint8_t* in, std::uint8_t* out) {
    std::uint8_t inner[12];
    std::uint8_t bad = 0;
    for (int g = 0; g < 4; ++g) decode4(in + 4 * g, inner + 3 * g, bad);
    for (int g = 0; g < 3; ++g) decode4(inner + 4 * g, out + 3 * g, bad);
    return (bad & 0xc0) == 0;
}

}  // namespace

void Encoder::write(std::span<const std::uint8_t> bytes) {
    if (carried_ != 0) {
        const std::size_t take = std::min(kGroup - carried_, bytes.size());
        std::copy_n(bytes.begin(), take, carry_.begin() + carried_);
        carried_ += take;
        bytes = bytes.subspan(take);
        if (carried_ < kGroup) return;
        encode_group(carry_.data(), out_);
        out_ += 16;
        carried_ = 0;
    }
    // Whole groups a piece at a time: the inner text of a piece stays in
    // the cache between the two layers.
    constexpr std::size_t kPiece = kGroup * 512;
    const std::size_t whole = bytes.size() / kGroup * kGroup;
    std::size_t at = 0;
    while (at < whole) {
        const std::size_t size = std::min(whole - at, kPiece);
        std::uint8_t inner[kPiece / 3 * 4];
        encode_run(bytes.data() + at, size, reinterpret_cast<char*>(inner));
        encode_run(inner, size / 3 * 4, out_);
        out_ += size / kGroup * 16;
        at += size;
    }
    carried_ = bytes.size() - at;
    std::copy_n(bytes.begin() + at, carried_, carry_.begin());
}

char* Encoder::finish() {
    if (carried_ != 0) {
        char inner[12];
        const char* inner_end = encode_padded(carry_.data(), carried_, inner);
        out_ = encode_padded(reinterpret_cast<const std::uint8_t*>(inner), inner_end - inner, out_);
        carried_ = 0;
    }
    return out_;
}

std::optional<std::size_t> decode(std::string_view text, std::uint8_t* out) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    if (size % 4 != 0) return std::nullopt;
    std::uint8_t* const start = out;
    // Padding of either layer lies in the last 8 characters, which the
    // group loop leaves to the tail.
    std::size_t at = 0;
    for (; at + 16 + 8 <= size; at += 16, out += 9) {
        if (!decode_group(in + at, out)) return std::nullopt;
    }
    std::uint8_t inner[24];
    const std::uint8_t* inner_end = decode_padded(in + at, size - at, inner);
    if (inner_end == nullptr) return std::nullopt;
    out = decode_padded(inner, static_cast<std::size_t>(inner_end - inner), out);
    if (out == nullptr) return std::nullopt;
    return static_cast<std::size_t>(out - start);
}

}  // namespace ks::base64url_twice
