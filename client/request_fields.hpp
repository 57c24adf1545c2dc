// Turning the caller's header map and time-out into libcurl settings.
//
// libcurl copies header lines onto the wire as they are, so a line break or
// NUL inside a name or value would let a caller's text start a header (or a
// request) of its own. Every entry is checked before a transfer is set up.
#pragma once

#include <string>
#include <string_view>

namespace ks::client {

enum class HeaderFault {
    None,
    BadName,   // empty, starts with white space, or holds ':', CR, LF or NUL
    BadValue,  // holds CR, LF or NUL
};

HeaderFault check_header(std::string_view name, std::string_view value);

// The line libcurl sends for one checked header. An empty value is written
// "Name;", since libcurl reads "Name:" as "drop this header".
std::string header_line(std::string_view name, std::string_view value);

// A time-out in seconds as libcurl's whole-transfer limit in milliseconds,
// rounded up so that a short time-out never becomes 0 ("no limit"), and
// capped at the largest value libcurl takes. The caller refuses seconds <= 0
// and NaN.
long timeout_to_ms(double seconds);

}  // namespace ks::client
