#include "response_head.hpp"

namespace ks::client {

namespace {

std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

void ResponseHead::add_line(std::string_view raw) {
    const std::string_view line = trim_line_end(raw);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found": the reason is whatever follows the code.
        reason_.clear();
        fields_.clear();
        const auto code_start = line.find(' ');
        if (code_start != std::string_view::npos) {
            const auto reason_start = line.find(' ', code_start + 1);
            if (reason_start != std::string_view::npos) reason_ = line.substr(reason_start + 1);
        }
        return;
    }
    fields_ += line;
    fields_ += "\r\n";
}

}  // namespace ks::client
