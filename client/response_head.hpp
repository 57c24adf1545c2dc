// Collects the status line and header fields of an HTTP answer as libcurl
// hands them over, one line at a time. Interim answers (such as "100
// Continue") are replaced by the ones that follow, so what is left at the end
// is the head of the final answer.
#pragma once

#include <string>
#include <string_view>

namespace ks::client {

class ResponseHead {
public:
    void add_line(std::string_view line);

    // The reason phrase of the status line; empty when the server sent none
    // (HTTP/2 never does).
    const std::string& reason() const { return reason_; }
    // The header field lines, each ending in CRLF, then the closing empty line.
    const std::string& fields() const { return fields_; }

private:
    std::string reason_;
    std::string fields_;
};

}  // namespace ks::client
