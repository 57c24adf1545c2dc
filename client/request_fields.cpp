/*
 * Checks one header entry, writes its libcurl line, and converts a time-out into libcurl
 * milliseconds.
 */
#include "request_fields.hpp"

#include <climits>
#include <cmath>

namespace ks::client {

namespace {

bool holds_line_break_or_nul(std::string_view text) {
    // The view has length 3 so that the NUL is one of the characters searched for.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

HeaderFault check_header(std::string_view name, std::string_view value) {
    if (name.empty() || name.front() == ' ' || name.front() == '\t' ||
        name.find(':') != std::string_view::npos || holds_line_break_or_nul(name)) {
        return HeaderFault::BadName;
    }
    if (holds_line_break_or_nul(value)) return HeaderFault::BadValue;
    return HeaderFault::None;
}

std::string header_line(std::string_view name, std::string_view value) {
    std::string line(name);
    if (value.empty()) {
        line += ';';
    } else {
        line += ": ";
        line += value;
    }
    return line;
}

long timeout_to_ms(double seconds) {
    // For example, 0.0004 s gives 0.4 ms, which rounds up to 1; 2.5 s gives 2500.
    const double ms = std::ceil(seconds * 1000.0);
    // This also catches infinity, which is never below LONG_MAX.
    if (!(ms < static_cast<double>(LONG_MAX))) return LONG_MAX;
    return ms < 1.0 ? 1L : static_cast<long>(ms);
}

}  // namespace ks::client
