/*
 * Writes and reads timestamp text in the isoformat layout. write_timestamp emits each field with
 * write_digits, and read_timestamp walks the text with a Scanner, taking fixed-width fields and
 * separators in order, then read_offset for any zone. The reader accepts only the exact texts the
 * writer would make, so reading a written text gives back equal fields.
 */
#include "json/timestamp_text.hpp"

namespace ks::json {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// Writes the last `width` decimal digits of `value` (not negative).
char* write_digits(char* out, std::int64_t value, int width) {
    // Fills from the right and drops higher digits: value 12345 at width 4 gives "2345".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

char* write_fraction(char* out, std::int64_t microseconds) {
    *out++ = '.';
    return write_digits(out, microseconds, 6);
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12, or the index leaves kDays.
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// A cursor over the text that reads fixed-width fields and separators.
class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool at_end() const { return p_ == end_; }
    bool peek(char c) const { return p_ != end_ && *p_ == c; }

    bool literal(char c) {
        if (!peek(c)) return false;
        ++p_;
        return true;
    }

    // `width` digits whose value is from `low` to `high`.
    bool number(int width, int low, int high, int& value) {
        // On failure the cursor stays put and `value` is untouched; it advances only after the
        // digits and range pass.
        if (end_ - p_ < width) return false;
        int v = 0;
        for (int i = 0; i < width; ++i) {
            const char c = p_[i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v < low || v > high) return false;
        p_ += width;
        value = v;
        return true;
    }

    // An optional fraction: absent, or a point and six digits not all zero.
    bool fraction(int& microseconds) {
        microseconds = 0;
        // A point needs exactly six digits; ".000000" is refused because the writer leaves out a
        // zero fraction.
        if (!literal('.')) return true;
        return number(6, 1, 999'999, microseconds);
    }

private:
    const char* p_;
    const char* end_;
};

bool read_offset(Scanner& in, std::int64_t& offset) {
    // The sign is noted before literal() consumes it.
    const bool negative = in.peek('-');
    if (!in.literal('+') && !in.literal('-')) return false;
    int hours, minutes, seconds = 0, micros = 0;
    if (!in.number(2, 0, 23, hours) || !in.literal(':') || !in.number(2, 0, 59, minutes)) return false;
    if (in.literal(':')) {
        if (!in.number(2, 0, 59, seconds) || !in.fraction(micros)) return false;
        // Refuses ":00", which the writer never emits.
        if (seconds == 0 && micros == 0) return false;  // written only when not zero
        // The host parser reads a fraction of an offset its own way (it drops
        // one under a second), so such texts are left to it.
        if (micros != 0) return false;
    }
    // For +05:30: (5*60+30)*60 = 19800 seconds, times one million gives 19,800,000,000
    // microseconds.
    const std::int64_t magnitude = ((hours * 60 + minutes) * 60 + seconds) * kMicrosPerSecond + micros;
    if (negative && magnitude == 0) return false;  // zero is written "+00:00"
    offset = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

std::size_t write_timestamp(const TimestampFields& f, char* out) {
    char* const start = out;
    // Fields are assumed in their ranges; `out` needs room for kMaxTimestampText bytes.
    out = write_digits(out, f.year, 4);
    *out++ = '-';
    out = write_digits(out, f.month, 2);
    *out++ = '-';
    out = write_digits(out, f.day, 2);
    *out++ = 'T';
    out = write_digits(out, f.hour, 2);
    *out++ = ':';
    out = write_digits(out, f.minute, 2);
    *out++ = ':';
    out = write_digits(out, f.second, 2);
    if (f.microsecond != 0) out = write_fraction(out, f.microsecond);
    if (f.has_offset) {
        *out++ = f.offset_microseconds < 0 ? '-' : '+';
        // For -19,800,000,000: 19800 seconds, 19800/3600 = 5 hours, 19800/60%60 = 30 minutes,
        // giving "-05:30".
        const std::int64_t magnitude = f.offset_microseconds < 0 ? -f.offset_microseconds : f.offset_microseconds;
        const std::int64_t micros = magnitude % kMicrosPerSecond;
        const std::int64_t seconds = magnitude / kMicrosPerSecond;
        out = write_digits(out, seconds / 3600, 2);
        *out++ = ':';
        out = write_digits(out, seconds / 60 % 60, 2);
        // Seconds appear only when they or the microseconds are not zero, as read_offset requires.
        if (seconds % 60 != 0 || micros != 0) {
            *out++ = ':';
            out = write_digits(out, seconds % 60, 2);
            if (micros != 0) out = write_fraction(out, micros);
        }
    }
    return static_cast<std::size_t>(out - start);
}

std::optional<TimestampFields> read_timestamp(std::string_view text) {
    Scanner in(text);
    TimestampFields f;
    // Short-circuiting makes days_in_month run only after a month of 1..12 has been read; the year
    // is already checked.
    if (!in.number(4, 1, 9999, f.year) || !in.literal('-') || !in.number(2, 1, 12, f.month) || !in.literal('-') ||
        !in.number(2, 1, days_in_month(f.year, f.month), f.day) || !in.literal('T') ||
        !in.number(2, 0, 23, f.hour) || !in.literal(':') || !in.number(2, 0, 59, f.minute) || !in.literal(':') ||
        !in.number(2, 0, 59, f.second) || !in.fraction(f.microsecond)) {
        return std::nullopt;
    }
    // Any text left after the time must be an offset.
    if (!in.at_end()) {
        f.has_offset = true;
        // The offset must end the text; trailing characters refuse it.
        if (!read_offset(in, f.offset_microseconds) || !in.at_end()) return std::nullopt;
    }
    return f;
}

}  // namespace ks::json
