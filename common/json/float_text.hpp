// Float text of JSON, spelled as the host spells it: finite values exactly as
// the host's repr() and JSON writer give them (shortest digits that read back
// to the same double), the non-finite ones as the words its JSON writer uses.
#pragma once

#include <cstddef>
#include <string_view>

namespace ks::json {

// Longest text write_double makes ("-2.2250738585072014e-308" is 24).
inline constexpr std::size_t kMaxDoubleText = 32;

// "NaN", "Infinity" or "-Infinity" for a value that is not finite, else empty.
std::string_view nonfinite_text(double value);

// Writes `value` at `out` (room for kMaxDoubleText bytes) and returns the
// length. Finite values: positional with at least one digit after the point
// when the decimal exponent is from -4 to 15 (0.0001, 100.0, -0.0), otherwise
// scientific with a signed exponent of two digits or more (1e-05, 1.5e+300);
// others: their nonfinite_text.
std::size_t write_double(double value, char* out);

// Reads one JSON number (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?) that
// spans [first, last) exactly, correctly rounded as the host's float() reads
// it: beyond the range of a double it becomes an infinity, below it a zero,
// of the number's sign. False, and `value` untouched, for any other text.
bool read_double(const char* first, const char* last, double& value);

}  // namespace ks::json
