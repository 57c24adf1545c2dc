// The characters of a JSON string with escapes, as the host reads them: an
// escaped high surrogate joins an escaped low one right after it; any other
// surrogate stays a lone character.
//
// They are decoded straight into the width of the str they will make (one,
// two or four bytes a character, the narrowest that holds them all), which
// grows as wider characters come: the host copies them as they stand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "scan.hpp"
#include "utf8_text.hpp"

namespace ks::json {

// What read_escaped() returns for a string that is not JSON.
constexpr std::size_t kNotJson = static_cast<std::size_t>(-1);

// The value of each hex digit, -1 for any other byte.
constexpr auto kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<std::int8_t>(c);
    for (int c = 0; c < 6; ++c) values['a' + c] = values['A' + c] = static_cast<std::int8_t>(10 + c);
    return values;
}();

// What each character after a backslash stands for, but 'u'; zero for
// those that do not make an escape.
constexpr auto kShortEscapes = [] {
    std::array<std::uint8_t, 128> values{};
    const char pairs[][2] = {{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'}, {'f', '\f'},
                             {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
    for (const auto& p : pairs) values[static_cast<unsigned char>(p[0])] = static_cast<std::uint8_t>(p[1]);
    return values;
}();

// The value of the four hex digits at `p` (which holds four units), or a
// negative number.
template <class Unit>
[[gnu::always_inline]] inline std::int32_t hex4(const Unit* p) {
    const auto digit = [&](int k) -> std::int32_t {
        const std::uint32_t c = p[k];
        if constexpr (sizeof(Unit) > 1) {
            if (c > 0xff) return -1;
        }
        return kHexValues[c];
    };
    const std::int32_t a = digit(0), b = digit(1), c = digit(2), d = digit(3);
    // A negative digit makes the whole negative.
    return (a | b | c | d) < 0 ? -1 : (a << 12 | b << 8 | c << 4 | d);
}

// A string's characters at the width of a str's storage.
class UnescapedText {
public:
    UnescapedText() = default;
    UnescapedText(const UnescapedText&) = delete;
    UnescapedText& operator=(const UnescapedText&) = delete;

    // Bytes a character: 1 while every character is below U+0100, 2 while
    // below U+10000, else 4.
    unsigned width() const { return width_; }
    std::size_t size() const { return size_; }
    const void* data() const { return bytes_.get(); }
    // A character of the class of the largest, which is what the host sizes
    // a str by: below 0x80 when every character is, else of the width's range.
    std::uint32_t max_char() const { return bits_ > 0x10ffff ? 0x10ffff : bits_; }

    std::uint32_t operator[](std::size_t k) const {
        switch (width_) {
            case 1: return bytes_[k];
            case 2: return load<std::uint16_t>(k);
            default: return load<std::uint32_t>(k);
        }
    }

private:
    template <class Unit, bool kUtf8>
    friend class Unescaper;

    static constexpr std::size_t kFirstCapacity = 256;

    template <class Out>
    std::uint32_t load(std::size_t k) const {
        Out v;
        std::memcpy(&v, bytes_.get() + k * sizeof(Out), sizeof v);
        return v;
    }

    void clear() {
        width_ = 1;
        size_ = 0;
        bits_ = 0;
    }

    template <class Out>
    Out* begin() {
        return reinterpret_cast<Out*>(bytes_.get());
    }

    // Room for `more` characters after the first `size_`, at the present width.
    void reserve(std::size_t more) { grow_to((size_ + more) * width_); }

    // Room for `needed` bytes, keeping the characters so far.
    void grow_to(std::size_t needed) {
        if (needed <= capacity_) return;
        std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
        while (capacity < needed) capacity *= 2;
        auto bytes = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_ * width_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

    // To the width `width`, for the characters so far and the ones to come:
    // in place, from the last character back, as each lands at or after
    // where it was.
    void widen(unsigned width) {
        grow_to((size_ + 16) * width);
        const unsigned from = width_;
        width_ = width;
        for (std::size_t k = size_; k-- > 0;) {
            std::uint32_t c;
            if (from == 1) {
                c = bytes_[k];
            } else {
                std::uint16_t narrow;
                std::memcpy(&narrow, bytes_.get() + 2 * k, 2);
                c = narrow;
            }
            if (width == 2) {
                const auto narrow = static_cast<std::uint16_t>(c);
                std::memcpy(bytes_.get() + 2 * k, &narrow, 2);
            } else {
                std::memcpy(bytes_.get() + 4 * k, &c, 4);
            }
        }
    }

    // Appends one character of any value, widening as it must.
    void push(std::uint32_t c) {
        const unsigned needed = c < 0x100 ? 1 : c < 0x10000 ? 2 : 4;
        if (needed > width_) widen(needed);
        reserve(1);
        switch (width_) {
            case 1: bytes_[size_] = static_cast<unsigned char>(c); break;
            case 2: begin<std::uint16_t>()[size_] = static_cast<std::uint16_t>(c); break;
            default: begin<std::uint32_t>()[size_] = c; break;
        }
        ++size_;
        bits_ |= c;
    }

    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t capacity_ = 0;  // bytes
    unsigned width_ = 1;
    std::size_t size_ = 0;
    std::uint32_t bits_ = 0;  // characters or-ed (those of ASCII runs may be left out)
};

// The reading of one string; see read_escaped().
template <class Unit, bool kUtf8>
class Unescaper {
public:
    Unescaper(const Unit* s, std::size_t n, UnescapedText& text) : s_(s), n_(n), text_(text) {}

    std::size_t read(std::size_t start, std::size_t stop, bool wide) {
        text_.clear();
        append_plain(start, stop, wide);
        i_ = stop;
        while (true) {
            Step step;
            switch (text_.width_) {
                case 1: step = run<std::uint8_t>(); break;
                case 2: step = run<std::uint16_t>(); break;
                default: step = run<std::uint32_t>(); break;
            }
            if (step == Step::kEnd) return i_;
            if (step == Step::kNotJson) return kNotJson;
        }
    }

private:
    enum class Step { kEnd, kNotJson, kWider };

    // Escapes and plain runs until the closing quote, or until a character
    // needs a wider text (kWider, with that character appended).
    template <class Out>
    [[gnu::always_inline]] Step run() {
        constexpr std::uint32_t kLimit = static_cast<Out>(-1);
        // Kept in locals, not in text_, in the loop: stores of one-byte
        // characters could otherwise alias them.
        Out* out = text_.template begin<Out>() + text_.size_;
        Out* room_end = text_.template begin<Out>() + text_.capacity_ / sizeof(Out);
        const Unit* const s = s_;
        const std::size_t n = n_;
        std::uint32_t bits = 0;
        std::size_t i = i_;
        const auto commit = [&] {
            text_.size_ = static_cast<std::size_t>(out - text_.template begin<Out>());
            text_.bits_ |= bits;
            i_ = i;
        };
        while (true) {
            if (i < n && s[i] != '\\') {
                if (s[i] == '"') {
                    commit();
                    i_ = i + 1;
                    return Step::kEnd;
                }
                bool wide = false;
                const std::size_t end = plain_run<true>(s, n, i, wide);
                if (end == i) return Step::kNotJson;  // a control character
                commit();
                append_plain(i, end, wide);
                i = i_ = end;
                if (text_.width_ != sizeof(Out)) return Step::kWider;
                out = text_.template begin<Out>() + text_.size_;
                room_end = text_.template begin<Out>() + text_.capacity_ / sizeof(Out);
                continue;
            }
            if (i + 1 >= n) {
                return Step::kNotJson;  // the end of the input
            }
            std::uint32_t c;
            const std::uint32_t e = s[i + 1];
            if (e == 'u') {
                // Six units at least, and a closing quote after them.
                if (i + 6 >= n) {
                    return Step::kNotJson;
                }
                const std::int32_t unit = hex4(s + i + 2);
                if (unit < 0) {
                    return Step::kNotJson;
                }
                c = static_cast<std::uint32_t>(unit);
                i += 6;
                if (c - 0xd800 < 0x400 && i + 6 < n && s[i] == '\\' && s[i + 1] == 'u') {
                    const std::int32_t low = hex4(s + i + 2);
                    if (low < 0) {
                        return Step::kNotJson;
                    }
                    if (static_cast<std::uint32_t>(low) - 0xdc00 < 0x400) {
                        c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<std::uint32_t>(low) - 0xdc00);
                        i += 6;
                    }
                }
            } else {
                c = e < 0x80 ? kShortEscapes[e] : 0;
                if (c == 0) {
                    return Step::kNotJson;
                }
                i += 2;
            }
            if (c > kLimit) {
                commit();
                text_.push(c);
                return Step::kWider;
            }
            if (out == room_end) {
                commit();
                text_.reserve(16);
                out = text_.template begin<Out>() + text_.size_;
                room_end = text_.template begin<Out>() + text_.capacity_ / sizeof(Out);
            }
            *out++ = static_cast<Out>(c);
            bits |= c;
        }
    }

    // The plain units [first, last), widening the text as they need;
    // `wide`: whether any of them is 0x80 or above.
    void append_plain(std::size_t first, std::size_t last, bool wide) {
        if (first == last) return;
        const Unit* p = s_ + first;
        const std::size_t count = last - first;
        if (!wide) {
            copy_units(p, count, 0);
        } else if constexpr (kUtf8) {
            // Characters of any width: one at a time.
            const unsigned char* end = p + count;
            while (p < end) text_.push(*p < 0x80 ? *p++ : decode_utf8_sequence(p));
        } else if constexpr (sizeof(Unit) == 1) {
            copy_units(p, count, 0xff);
        } else {
            std::uint32_t bits = 0;
            for (std::size_t k = 0; k < count; ++k) bits |= p[k];
            const unsigned needed = bits < 0x100 ? 1 : bits < 0x10000 ? 2 : 4;
            if (needed > text_.width_) text_.widen(needed);
            copy_units(p, count, bits);
        }
    }

    // Units that fit the present width, as they stand.
    void copy_units(const Unit* p, std::size_t count, std::uint32_t bits) {
        text_.reserve(count);
        switch (text_.width_) {
            case 1: copy_as<std::uint8_t>(p, count); break;
            case 2: copy_as<std::uint16_t>(p, count); break;
            default: copy_as<std::uint32_t>(p, count); break;
        }
        text_.size_ += count;
        text_.bits_ |= bits;
    }

    template <class Out>
    void copy_as(const Unit* p, std::size_t count) {
        Out* out = text_.template begin<Out>() + text_.size_;
        if constexpr (sizeof(Out) == sizeof(Unit)) {
            std::memcpy(out, p, count * sizeof(Unit));
        } else {
            for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<Out>(p[k]);
        }
    }

    const Unit* s_;
    std::size_t n_;
    UnescapedText& text_;
    std::size_t i_ = 0;
};

// The characters of the string whose text starts at `start` (after its
// opening quote), where the plain run from `start` ends at `stop` (`wide`
// when it has a unit of 0x80 or above), into `text`; returns the index just
// past its closing quote, or kNotJson.
// `Unit`: 1-, 2- or 4-byte units of a str's storage, or UTF-8 bytes with
// kUtf8 (checked beforehand).
template <class Unit, bool kUtf8>
std::size_t read_escaped(const Unit* s, std::size_t n, std::size_t start, std::size_t stop, bool wide,
                         UnescapedText& text) {
    return Unescaper<Unit, kUtf8>(s, n, text).read(start, stop, wide);
}

}  // namespace ks::json
