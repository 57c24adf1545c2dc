// Collects the status line and header fields of an HTTP answer as libcurl
// hands them over, one line at a time. Interim answers (such as "100
// Continue") are replaced by the ones that follow, so what is left at the end
// is the head of the final answer.
#pragma once

#include <string>
#include <string_view>

namespace ks::client {

// A status that the client reports as an error answer.
constexpr bool is_error_status(long status) { return status >= 400 && status <= 599; }

class ResponseHead {
public:
    void add_line(std::string_view line);

    // The code of the last status line; 0 before one has arrived or when it
    // holds none.
    long status() const { return status_; }
    // The empty line that closes the head has arrived.
    bool complete() const { return complete_; }
    // The reason phrase of the status line; empty when the server sent none
    // (HTTP/2 never does).
    const std::string& reason() const { return reason_; }
    // The header field lines, each ending in CRLF, then the closing empty line.
    const std::string& fields() const { return fields_; }

private:
    long status_ = 0;
    bool complete_ = false;
    std::string reason_;
    std::string fields_;
};

}  // namespace ks::client
