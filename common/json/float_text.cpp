#include "json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ks::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr long long kExponentCap = 1'000'000'000;  // far beyond any double, far from overflow

// Checks the JSON number grammar over the whole range, and finds where the
// first significant digit stands: the decimal exponent E of 0.d1d2... x 10^E,
// saturated far outside the range of a double. Only its sign is used later,
// to tell an overflow from an underflow.
bool scan_number(const char* p, const char* last, long long& magnitude) {
    if (p != last && *p == '-') ++p;
    if (p == last || !is_digit(*p)) return false;
    long long position = 0;  // the decimal point's place counted from the first significant digit
    bool significant = false;
    if (*p == '0') {
        ++p;
    } else {
        for (; p != last && is_digit(*p); ++p) {
            significant = true;
            if (position < kExponentCap) ++position;
        }
    }
    if (p != last && *p == '.') {
        ++p;
        if (p == last || !is_digit(*p)) return false;
        for (; p != last && is_digit(*p); ++p) {
            if (significant || *p != '0') {
                significant = true;
            } else if (position > -kExponentCap) {
                --position;
            }
        }
    }
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
        if (p == last || !is_digit(*p)) return false;
        for (; p != last && is_digit(*p); ++p) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    magnitude = position + exponent;
    return p == last;
}

// Lays out the significant digits d0 d1..dn (`first`, then `rest`) with the
// decimal point after `point` of them, as repr does: "0.000ddd", "dd.dd" or
// "ddd000.0".
char* write_positional(char* out, char first, const char* rest, int rest_count, int point) {
    const int count = rest_count + 1;
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = point; i < 0; ++i) *out++ = '0';
        *out++ = first;
        std::memcpy(out, rest, rest_count);
        return out + rest_count;
    }
    *out++ = first;
    if (point >= count) {
        std::memcpy(out, rest, rest_count);
        out += rest_count;
        for (int i = count; i < point; ++i) *out++ = '0';
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    std::memcpy(out, rest, point - 1);
    out += point - 1;
    *out++ = '.';
    std::memcpy(out, rest + point - 1, count - point);
    return out + (count - point);
}

}  // namespace

std::string_view nonfinite_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    return {};
}

std::size_t write_double(double value, char* out) {
    if (!std::isfinite(value)) {
        const std::string_view text = nonfinite_text(value);
        std::memcpy(out, text.data(), text.size());
        return text.size();
    }
    // Shortest round-trip digits in the layout [-]d[.ddd]e(+|-)dd[d], which
    // is already the host's layout wherever it uses the exponent form.
    char scientific[kMaxDoubleText];
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char* e = end - 4;  // two or three exponent digits
    if (*e != 'e') --e;
    int exponent = 0;
    for (const char* p = e + 2; p != end; ++p) exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
    if (exponent < -4 || exponent >= 16) {
        std::memcpy(out, scientific, end - scientific);
        return end - scientific;
    }
    const char* p = scientific;
    char* o = out;
    if (*p == '-') *o++ = *p++;
    const char first = *p++;
    const char* rest = p == e ? p : p + 1;  // past the point, if any
    return write_positional(o, first, rest, static_cast<int>(e - rest), exponent + 1) - out;
}

bool read_double(const char* first, const char* last, double& value) {
    long long magnitude = 0;
    if (!scan_number(first, last, magnitude)) return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error == std::errc::result_out_of_range) {
        const bool negative = *first == '-';
        const double size = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        parsed = negative ? -size : size;
    } else if (error != std::errc() || end != last) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace ks::json
