// The characters of a JSON string with escapes, as the host reads them: an
// escaped high surrogate joins an escaped low one right after it; any other
// surrogate stays a lone character.
//
// A string is decoded at the width of the str it will make (one, two or four
// bytes a character, the narrowest that holds them all): into a scratch text
// that widens as wider characters come, whose characters the str then copies
// as they stand. A string too long for the scratch text is not copied so:
// the rest of it is counted, and the whole goes straight into a str made at
// its size (what the scratch text holds first), which is its only copy.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "scan.hpp"
#include "utf8_text.hpp"

namespace ks::json {

// What read_escaped() returns for a string that is not JSON, and for one
// whose characters outgrow the room of the text they go to.
constexpr std::size_t kNotJson = static_cast<std::size_t>(-1);
constexpr std::size_t kOutgrown = static_cast<std::size_t>(-2);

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

// The value of the hex digit `c`, or -1.
template <class Unit>
[[gnu::always_inline]] inline std::int32_t hex_digit(Unit c) {
    if constexpr (sizeof(Unit) > 1) {
        if (c > 0xff) return -1;
    }
    return kHexValues[c];
}

// The value of the four hex digits at `p` (which holds four units), or a
// negative number.
template <class Unit>
[[gnu::always_inline]] inline std::int32_t hex4(const Unit* p) {
    const std::int32_t a = hex_digit(p[0]), b = hex_digit(p[1]), c = hex_digit(p[2]), d = hex_digit(p[3]);
    // A negative digit makes the whole negative.
    return (a | b | c | d) < 0 ? -1 : (a << 12 | b << 8 | c << 4 | d);
}

// What read_escape() returns for an escape that is not JSON.
constexpr std::uint32_t kBadEscape = 0xffffffffu;

// The character that the escape at s[i] (a backslash) stands for, with `i`
// moved past it, or kBadEscape. An escaped high surrogate takes an escaped
// low one right after it along.
template <class Unit>
[[gnu::always_inline]] inline std::uint32_t read_escape(const Unit* s, std::size_t n, std::size_t& i) {
    if (i + 1 >= n) return kBadEscape;  // the end of the input
    const std::uint32_t e = s[i + 1];
    if (e != 'u') {
        const std::uint32_t c = e < 0x80 ? kShortEscapes[e] : 0;
        i += 2;
        return c == 0 ? kBadEscape : c;
    }
    // Six units at least, and a closing quote after them.
    if (i + 6 >= n) return kBadEscape;
    const std::int32_t unit = hex4(s + i + 2);
    if (unit < 0) return kBadEscape;
    std::uint32_t c = static_cast<std::uint32_t>(unit);
    i += 6;
    if (c - 0xd800 < 0x400 && i + 6 < n && s[i] == '\\' && s[i + 1] == 'u') {
        const std::int32_t low = hex4(s + i + 2);
        if (low < 0) return kBadEscape;
        if (static_cast<std::uint32_t>(low) - 0xdc00 < 0x400) {
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<std::uint32_t>(low) - 0xdc00);
            i += 6;
        }
    }
    return c;
}

// The units [p, p + count) or-ed.
template <class Unit>
std::uint32_t units_or(const Unit* p, std::size_t count) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < count; ++k) bits |= p[k];
    return bits;
}

// A character of the class of the largest of those or-ed into `bits`, which
// is what the host sizes a str by: below 0x80 when every character is, else
// of their width's range.
constexpr std::uint32_t max_char_of(std::uint32_t bits) { return bits > 0x10ffff ? 0x10ffff : bits; }

// A string's characters at the width of a str's storage: in a scratch
// buffer of its own, or in a str's storage made at the string's size.
class UnescapedText {
public:
    // The scratch text: it grows to kScratchLimit bytes at most, and keeps
    // its memory for the next string.
    UnescapedText() = default;
    // Room for `count` characters of `width` bytes at `storage`, not grown.
    UnescapedText(void* storage, std::size_t count, unsigned width)
        : bytes_(static_cast<unsigned char*>(storage)), capacity_(count * width), width_(width), fixed_(true) {}
    UnescapedText(const UnescapedText&) = delete;
    UnescapedText& operator=(const UnescapedText&) = delete;

    // Bytes a character: 1 while every character is below U+0100, 2 while
    // below U+10000, else 4.
    unsigned width() const { return width_; }
    std::size_t size() const { return size_; }
    const void* data() const { return bytes_; }
    std::uint32_t max_char() const { return max_char_of(bits_); }
    // After read_escaped() returned kOutgrown: the text holds the characters
    // of the string's units before this index.
    std::size_t read_up_to() const { return read_up_to_; }

    std::uint32_t operator[](std::size_t k) const {
        switch (width_) {
            case 1: return bytes_[k];
            case 2: return load<std::uint16_t>(k);
            default: return load<std::uint32_t>(k);
        }
    }

    // The characters into `room`, at `width` bytes a character (this text's
    // width or more).
    void copy_to(void* room, unsigned width) const {
        if (width == width_) {
            if (size_ != 0) std::memcpy(room, bytes_, size_ * width);
            return;
        }
        auto* out = static_cast<unsigned char*>(room);
        for (std::size_t k = 0; k < size_; ++k) {
            const std::uint32_t c = (*this)[k];
            if (width == 2) {
                const auto narrow = static_cast<std::uint16_t>(c);
                std::memcpy(out + 2 * k, &narrow, 2);
            } else {
                std::memcpy(out + 4 * k, &c, 4);
            }
        }
    }

private:
    template <class Unit, bool kUtf8>
    friend class Unescaper;

    static constexpr std::size_t kFirstCapacity = 256;
    // Past this, a string is counted and decoded straight into its str:
    // copying it from scratch memory would hold it twice over. Not so low
    // that strings of ordinary documents go the way of two passes.
    static constexpr std::size_t kScratchLimit = 64 * 1024;
    static_assert(std::has_single_bit(kScratchLimit) && kScratchLimit >= kFirstCapacity);

    template <class Out>
    std::uint32_t load(std::size_t k) const {
        Out v;
        std::memcpy(&v, bytes_ + k * sizeof(Out), sizeof v);
        return v;
    }

    // Empty; the scratch text back at one byte a character.
    void clear() {
        if (!fixed_) width_ = 1;
        size_ = 0;
        bits_ = 0;
    }

    template <class Out>
    Out* begin() {
        return reinterpret_cast<Out*>(bytes_);
    }

    // Room for `more` characters after the first `size_`, at the present
    // width; false when there is no more room to be had. Only the test for
    // room is inlined into the loops: the growth itself is rare.
    [[nodiscard, gnu::always_inline]] bool reserve(std::size_t more) {
        const std::size_t needed = (size_ + more) * width_;
        return needed <= capacity_ || grow_to(needed);
    }

    // Room for `needed` bytes, keeping the characters so far; false when
    // there is no more room to be had.
    [[nodiscard, gnu::noinline]] bool grow_to(std::size_t needed) {
        if (needed <= capacity_) return true;
        if (fixed_ || needed > kScratchLimit) return false;
        std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
        while (capacity < needed) capacity *= 2;
        auto bytes = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        if (size_ != 0) std::memcpy(bytes.get(), bytes_, size_ * width_);
        owned_ = std::move(bytes);
        bytes_ = owned_.get();
        capacity_ = capacity;
        return true;
    }

    // To the width `width`, for the characters so far and the ones to come:
    // in place, from the last character back, as each lands at or after
    // where it was. False when there is no room for them.
    [[nodiscard]] bool widen(unsigned width) {
        if (!grow_to((size_ + 16) * width)) return false;
        const unsigned from = width_;
        width_ = width;
        for (std::size_t k = size_; k-- > 0;) {
            std::uint32_t c;
            if (from == 1) {
                c = bytes_[k];
            } else {
                std::uint16_t narrow;
                std::memcpy(&narrow, bytes_ + 2 * k, 2);
                c = narrow;
            }
            if (width == 2) {
                const auto narrow = static_cast<std::uint16_t>(c);
                std::memcpy(bytes_ + 2 * k, &narrow, 2);
            } else {
                std::memcpy(bytes_ + 4 * k, &c, 4);
            }
        }
        return true;
    }

    // Appends one character of any value, widening as it must; false when
    // there is no room for it.
    [[nodiscard]] bool push(std::uint32_t c) {
        const unsigned needed = c < 0x100 ? 1 : c < 0x10000 ? 2 : 4;
        if (needed > width_ && !widen(needed)) return false;
        if (!reserve(1)) return false;
        switch (width_) {
            case 1: bytes_[size_] = static_cast<unsigned char>(c); break;
            case 2: begin<std::uint16_t>()[size_] = static_cast<std::uint16_t>(c); break;
            default: begin<std::uint32_t>()[size_] = c; break;
        }
        ++size_;
        bits_ |= c;
        return true;
    }

    std::unique_ptr<unsigned char[]> owned_;  // the scratch text's memory
    unsigned char* bytes_ = nullptr;
    std::size_t capacity_ = 0;  // bytes
    unsigned width_ = 1;
    bool fixed_ = false;  // in a str's storage
    std::size_t size_ = 0;
    std::uint32_t bits_ = 0;  // characters or-ed (those of ASCII runs may be left out)
    std::size_t read_up_to_ = 0;
};

// The reading of one string; see read_escaped().
template <class Unit, bool kUtf8>
class Unescaper {
public:
    Unescaper(const Unit* s, std::size_t n, UnescapedText& text) : s_(s), n_(n), text_(text) {}

    std::size_t read(std::size_t start, std::size_t stop, bool wide) {
        text_.clear();
        if (!append_plain(start, stop, wide)) return outgrown(start);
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
            if (step == Step::kOutgrown) return kOutgrown;
        }
    }

private:
    enum class Step { kEnd, kNotJson, kWider, kOutgrown };

    // Out of room: the text holds the characters of the units before `at`.
    std::size_t outgrown(std::size_t at) {
        text_.read_up_to_ = at;
        return kOutgrown;
    }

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
                if (!append_plain(i, end, wide)) {
                    outgrown(i);
                    return Step::kOutgrown;
                }
                i = i_ = end;
                if (text_.width_ != sizeof(Out)) return Step::kWider;
                out = text_.template begin<Out>() + text_.size_;
                room_end = text_.template begin<Out>() + text_.capacity_ / sizeof(Out);
                continue;
            }
            const std::size_t escape = i;
            const std::uint32_t c = read_escape(s, n, i);
            if (c == kBadEscape) return Step::kNotJson;
            if (c > kLimit) {
                commit();
                if (text_.push(c)) return Step::kWider;
                outgrown(escape);
                return Step::kOutgrown;
            }
            if (out == room_end) {
                commit();
                if (!text_.reserve(1)) {
                    outgrown(escape);
                    return Step::kOutgrown;
                }
                out = text_.template begin<Out>() + text_.size_;
                room_end = text_.template begin<Out>() + text_.capacity_ / sizeof(Out);
            }
            *out++ = static_cast<Out>(c);
            bits |= c;
        }
    }

    // The plain units [first, last), widening the text as they need;
    // `wide`: whether any of them is 0x80 or above. False, with none of them
    // kept, when they outgrow the text's room. Inlined, as it runs for every
    // short run between escapes.
    [[nodiscard, gnu::always_inline]] bool append_plain(std::size_t first, std::size_t last, bool wide) {
        if (first == last) return true;
        const Unit* p = s_ + first;
        const std::size_t count = last - first;
        if (!wide) return copy_units(p, count, 0);
        if constexpr (kUtf8) {
            // Characters of any width: one at a time.
            const unsigned char* end = p + count;
            const std::size_t size = text_.size_;
            while (p < end) {
                if (!text_.push(*p < 0x80 ? *p++ : decode_utf8_sequence(p))) {
                    text_.size_ = size;
                    return false;
                }
            }
            return true;
        } else if constexpr (sizeof(Unit) == 1) {
            return copy_units(p, count, 0xff);
        } else {
            const std::uint32_t bits = units_or(p, count);
            const unsigned needed = bits < 0x100 ? 1 : bits < 0x10000 ? 2 : 4;
            if (needed > text_.width_ && !text_.widen(needed)) return false;
            return copy_units(p, count, bits);
        }
    }

    // Units that fit the present width, as they stand.
    [[nodiscard, gnu::always_inline]] bool copy_units(const Unit* p, std::size_t count, std::uint32_t bits) {
        if (!text_.reserve(count)) return false;
        switch (text_.width_) {
            case 1: copy_as<std::uint8_t>(p, count); break;
            case 2: copy_as<std::uint16_t>(p, count); break;
            default: copy_as<std::uint32_t>(p, count); break;
        }
        text_.size_ += count;
        text_.bits_ |= bits;
        return true;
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
// past its closing quote, or kNotJson, or kOutgrown when they do not fit
// `text` (which then holds some of them).
// `Unit`: 1-, 2- or 4-byte units of a str's storage, or UTF-8 bytes with
// kUtf8 (checked beforehand).
template <class Unit, bool kUtf8>
std::size_t read_escaped(const Unit* s, std::size_t n, std::size_t start, std::size_t stop, bool wide,
                         UnescapedText& text) {
    return Unescaper<Unit, kUtf8>(s, n, text).read(start, stop, wide);
}

// What the string that read_escaped() would read holds, found without
// decoding it.
struct EscapedSize {
    std::size_t end = kNotJson;  // just past its closing quote, or kNotJson
    std::size_t count = 0;       // characters
    std::uint32_t bits = 0;      // characters or-ed, as max_char_of() takes them
};

// The size of the string read_escaped() would read with the same arguments.
template <class Unit, bool kUtf8>
EscapedSize measure_escaped(const Unit* s, std::size_t n, std::size_t start, std::size_t stop, bool wide) {
    EscapedSize size;
    std::size_t i = start;
    while (true) {
        if (!wide) {
            size.count += stop - i;
        } else if constexpr (kUtf8) {
            // Characters of any width: one at a time.
            for (const unsigned char* p = s + i; p < s + stop; ++size.count) {
                size.bits |= *p < 0x80 ? *p++ : decode_utf8_sequence(p);
            }
        } else {
            size.bits |= sizeof(Unit) == 1 ? 0xff : units_or(s + i, stop - i);
            size.count += stop - i;
        }
        i = stop;
        while (i < n && s[i] == '\\') {
            const std::uint32_t c = read_escape(s, n, i);
            if (c == kBadEscape) return {};
            size.bits |= c;
            ++size.count;
        }
        if (i >= n) return {};
        if (s[i] == '"') {
            size.end = i + 1;
            return size;
        }
        wide = false;
        stop = plain_run<true>(s, n, i, wide);
        if (stop == i) return {};  // a control character
    }
}

// The string whose reading into `scratch` by read_escaped() returned
// kOutgrown: the rest of it is counted, `make_room(count, max_char)` gives
// room for all its characters at the width of a str of `count` characters
// up to `max_char`, and they go there, those of `scratch` first. Returns the
// index just past its closing quote; kNotJson (before any room is asked
// for); or kOutgrown, should the two readings of the rest differ.
template <class Unit, bool kUtf8, class MakeRoom>
std::size_t read_long_escaped(const Unit* s, std::size_t n, const UnescapedText& scratch, MakeRoom make_room) {
    const std::size_t resume = scratch.read_up_to();
    bool wide = false;
    const std::size_t stop = plain_run<true>(s, n, resume, wide);
    const EscapedSize rest = measure_escaped<Unit, kUtf8>(s, n, resume, stop, wide);
    if (rest.end == kNotJson) return kNotJson;
    const std::uint32_t max_char = max_char_of(scratch.max_char() | rest.bits);
    const unsigned width = max_char < 0x100 ? 1 : max_char < 0x10000 ? 2 : 4;
    auto* room = static_cast<unsigned char*>(make_room(scratch.size() + rest.count, max_char));
    scratch.copy_to(room, width);
    UnescapedText text(room + scratch.size() * width, rest.count, width);
    const std::size_t end = read_escaped<Unit, kUtf8>(s, n, resume, stop, wide, text);
    return end == rest.end && text.size() == rest.count ? end : kOutgrown;
}

}  // namespace ks::json
