// The service request behind every operation of KestovarClient.
//
// Everything the exchange needs (URL, headers, body, time-out) is copied out
// of the client's attributes into native values while the interpreter lock is
// held; the exchange itself then runs without the lock, so other threads go
// on, and a thread that changes the client meanwhile cannot touch a request
// already on its way. Ctrl-C on the main thread ends the exchange at once.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>

#include "http_transfer.hpp"
#include "json/py_json_writer.hpp"
#include "py_state.hpp"

namespace ks::client {

class ServiceRequest {
public:
    // Forms the URL from the client's `api_url` and `path`, then reads the
    // client's `headers`; their entries are checked when the request is sent,
    // so a body that cannot be built is reported first.
    ServiceRequest(const State& state, py::handle client, const char* method, const char* path);

    // Writes the members, in this order, as the JSON body: the text of
    // json.dumps. A value that JSON cannot hold fails here, before anything
    // is sent, with the error json.dumps raises, except that NaN and the
    // infinities, which have no JSON form, throw ks::json::OutOfRangeFloat
    // for raise_out_of_range_float.
    void set_json_body(std::initializer_list<std::pair<const char*, py::object>> members);

    // Checks and copies the headers, reads the client's `timeout` and the
    // trust locations of the environment (trust_locations.hpp), sends the
    // request and returns the decoded JSON answer. Raises
    // urllib.error.HTTPError for a status from 400 to 599 and
    // json.JSONDecodeError for an answer that is not JSON. A transfer that
    // ends without an answer (a transport failure, the time-out, an exception
    // raised by a signal handler meanwhile) throws TransferError, for
    // raise_transfer_error.
    py::object send();

private:
    const State& state_;
    py::handle client_;
    py::object headers_;
    ks::json::ReusableBuffer body_;
    HttpRequest request_;
};

// The module's rule for a transfer that produced no answer: TimeoutError
// when the time-out passed, urllib.error.URLError for a transport failure,
// and for a transfer stopped by a signal handler the exception that handler
// raised, which is still set.
[[noreturn]] void raise_transfer_error(const TransferError& error, const State& state);

// The module's rule for NaN or an infinity in a body: refused as any other
// value that JSON cannot hold, with TypeError, rather than sent as text that
// no JSON reader takes; the message is the host's ("Out of range float values
// are not JSON compliant: nan").
[[noreturn]] void raise_out_of_range_float(const ks::json::OutOfRangeFloat& error);

}  // namespace ks::client
