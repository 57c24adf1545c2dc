/*
 * Parses each head line libcurl delivers. Status lines reset the state and set the code and
 * reason; every other line is appended to the fields.
 */
#include "response_head.hpp"

namespace ks::client {

namespace {

std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The three digits of "404" in "404 Not Found"; 0 when they are not there.
long status_code(std::string_view text) {
    // "404" alone and "404 Not Found" both give 404. "4045" or "40 x" give 0.
    if (text.size() < 3 || (text.size() > 3 && text[3] != ' ')) return 0;
    long code = 0;
    for (char c : text.substr(0, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

}  // namespace

void ResponseHead::add_line(std::string_view raw) {
    const std::string_view line = trim_line_end(raw);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found": the reason is whatever follows the code.
        status_ = 0;
        complete_ = false;
        reason_.clear();
        fields_.clear();
        const auto code_start = line.find(' ');
        if (code_start != std::string_view::npos) {
            const std::string_view rest = line.substr(code_start + 1);
            status_ = status_code(rest);
            const auto reason_start = rest.find(' ');
            // "HTTP/2 200" has no second space, so the reason stays empty.
            if (reason_start != std::string_view::npos) reason_ = rest.substr(reason_start + 1);
        }
        return;
    }
    // The closing empty line marks the head complete and is still appended, as a bare CRLF.
    if (line.empty()) complete_ = true;
    fields_ += line;
    fields_ += "\r\n";
}

}  // namespace ks::client
