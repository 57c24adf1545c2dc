// One HTTP exchange over libcurl, in plain C++ values only, so that it can run
// while the interpreter lock is released.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "received_body.hpp"
#include "trust_locations.hpp"

namespace ks::client {

struct HttpRequest {
    std::string method;                 // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;   // lines made by header_line()
    std::optional<std::string_view> body;  // sent with POST; the caller's memory, kept until send() returns
    long timeout_ms = 0;                // whole-exchange limit; 0 for none
    TrustLocations trust;               // CA file and directory; libcurl's defaults when unset
};

struct HttpResponse {
    long status = 0;
    std::string reason;
    std::string header_fields;  // see ResponseHead::fields()
    ReceivedBody body;          // empty for an error status: never read
};

// The exchange did not produce an answer.
class TransferError : public std::runtime_error {
public:
    enum class Kind { Timeout, Transport, Stopped };
    TransferError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// libcurl cannot be set up, or cannot speak HTTPS.
class HttpClientUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets libcurl up for the process; throws HttpClientUnavailable when it cannot.
void init_http_client();

// Asked about every kStopCheckIntervalMs while a transfer runs; answering true
// ends the transfer with TransferError::Kind::Stopped.
using StopCheck = std::function<bool()>;
inline constexpr long kStopCheckIntervalMs = 100;

// Sends one request and waits for its answer. Only HTTP and HTTPS are spoken,
// redirects are not followed, and TLS peers and their host names are always
// checked, against the request's trust locations.
//
// An answer with an error status ends with its head: its body is never read.
// Once its status line has arrived it stays an error answer, with the fields
// received so far, whatever goes wrong after (a field libcurl refuses as
// malformed or too long, a time-out, a dropped connection).
HttpResponse send(const HttpRequest& request, const StopCheck& should_stop = {});

}  // namespace ks::client
