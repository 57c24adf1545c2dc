// The extent of a JSON number in the reader's text, and its value when it
// is a small integer; the host makes the other values from its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scan.hpp"

namespace ks::json {

inline bool is_digit(std::uint32_t c) { return c - '0' < 10; }

struct NumberSpan {
    bool valid;  // false for a minus sign without a digit after it
    bool negative;
    bool is_float;  // with a fraction or an exponent
    bool small;     // an integer of up to 18 digits: its magnitude is `sum`
    std::uint64_t sum;
    std::size_t end;  // just past the number
};

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)? from `i`, as the host reads
// it: a fraction or exponent without digits is not part of the number (nor
// are digits after a leading zero).
template <class Unit>
inline NumberSpan scan_number(const Unit* s, std::size_t n, std::size_t i) {
    const auto at = [&](std::size_t k) { return unit_at(s, n, k); };
    NumberSpan span{};
    span.negative = at(i) == '-';
    if (span.negative) ++i;
    const std::size_t first_digit = i;
    // Summed on the way; the sum counts only for up to 18 digits.
    std::uint64_t sum = 0;
    if (at(i) == '0') {
        ++i;
    } else {
        for (std::uint32_t c = at(i); is_digit(c); c = at(++i)) sum = sum * 10 + (c - '0');
        if (i == first_digit) return span;
    }
    span.valid = true;
    const std::size_t digits = i - first_digit;
    if (at(i) == '.' && is_digit(at(i + 1))) {
        span.is_float = true;
        i += 2;
        while (is_digit(at(i))) ++i;
    }
    if (at(i) == 'e' || at(i) == 'E') {
        std::size_t j = i + 1;
        if (at(j) == '+' || at(j) == '-') ++j;
        if (is_digit(at(j))) {
            while (is_digit(at(j))) ++j;
            span.is_float = true;
            i = j;
        }
    }
    span.small = !span.is_float && digits <= 18;
    span.sum = sum;
    span.end = i;
    return span;
}

// The text of a number as a NUL-terminated char string, for the host's
// converters; on the stack unless the number is long.
class NumberText {
public:
    template <class Unit>
    NumberText(const Unit* first, std::size_t count) {
        if (count >= sizeof small_) {
            big_.resize(count);
            chars_ = big_.data();
        }
        for (std::size_t k = 0; k < count; ++k) chars_[k] = static_cast<char>(first[k]);
        chars_[count] = '\0';
        size_ = count;
    }
    NumberText(const NumberText&) = delete;
    NumberText& operator=(const NumberText&) = delete;
    const char* c_str() const { return chars_; }
    std::size_t size() const { return size_; }

private:
    char small_[64];
    std::string big_;  // resize() leaves room for the terminator
    char* chars_ = small_;
    std::size_t size_ = 0;
};

}  // namespace ks::json
