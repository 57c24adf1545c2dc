/*
 * Carries one call of the client from its Python attributes to a native HttpRequest, and back to a
 * Python result or exception. A ServiceRequest is built first, taking the URL and the headers
 * object; set_json_body may then add a body, and send() ends the call. send() converts the headers
 * and time-out, reads the trust locations, runs the exchange through send_unlocked, and then
 * either raises HTTPError for an error status or decodes the body as JSON. The unnamed-namespace
 * helpers turn host values into bytes and numbers and refuse, with TypeError or ValueError,
 * anything that cannot travel.
 */
#include "py_service_request.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_json_answer.hpp"
#include "py_unlocked_transfer.hpp"
#include "request_fields.hpp"
#include "response_head.hpp"
#include "trust_locations.hpp"

namespace ks::client {

namespace {

using ks::py::steal_or_throw;
using ks::py::throw_host_error;
using ks::py::type_name;

// Only a str is taken. Bytes or any other type is a TypeError that names the type.
std::string url_text(py::handle url) {
    if (!PyUnicode_Check(url.ptr())) {
        throw_host_error(PyExc_TypeError, std::string("the service URL must be text, not '") + type_name(url) + "'");
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(url.ptr(), &size);
    // A str holding lone surrogates has no UTF-8 form; the host's exception is already set and is
    // passed on as it is.
    if (!text) throw py::error_already_set();
    // The copy is made with the reported size, so an embedded NUL is kept and the check below can
    // see it.
    std::string out(text, static_cast<std::size_t>(size));
    if (out.find('\0') != std::string::npos) {
        throw_host_error(PyExc_ValueError, "the service URL holds a NUL character");
    }
    return out;
}

// Messages show a header by the repr of its name, for example 'X-Api-Key' or b'X-Api-Key'.
std::string shown(py::handle name) { return py::repr(name).cast<std::string>(); }

// Header names and values travel as Latin-1 text or as bytes, as in the host's
// http.client. Messages name the header but never show a value: the API key is
// one of them.
std::string header_bytes(py::handle obj, py::handle name, bool is_name) {
    if (PyBytes_Check(obj.ptr())) {
        return std::string(PyBytes_AS_STRING(obj.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr())));
    }
    if (PyUnicode_Check(obj.ptr())) {
        // PyUnicode_AsLatin1String gives a new reference or null. An accented letter such as é
        // encodes, but a character above U+00FF fails, and its encode error is cleared and
        // replaced by a message that names only the header.
        py::object latin1 = py::reinterpret_steal<py::object>(PyUnicode_AsLatin1String(obj.ptr()));
        if (latin1) {
            return std::string(PyBytes_AS_STRING(latin1.ptr()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(latin1.ptr())));
        }
        PyErr_Clear();
        if (is_name) throw_host_error(PyExc_ValueError, "header name " + shown(name) + " is not Latin-1 text");
        throw_host_error(PyExc_ValueError, "header " + shown(name) + " has a value that is not Latin-1 text");
    }
    if (is_name) {
        throw_host_error(PyExc_TypeError,
                         std::string("header names must be text or bytes, not '") + type_name(obj) + "'");
    }
    throw_host_error(PyExc_TypeError,
                     "header " + shown(name) + " must map to text or bytes, not '" + type_name(obj) + "'");
}

std::vector<std::string> header_lines(const State& state, py::handle headers) {
    std::vector<std::string> lines;
    // Any object with items() works, as long as each item is a pair; an item of another length is
    // refused as not a mapping.
    for (py::handle item : headers.attr(state.s_items)()) {
        const py::tuple entry(py::reinterpret_borrow<py::object>(item));
        if (entry.size() != 2) throw_host_error(PyExc_TypeError, "headers must be a mapping of names to values");
        py::handle name_obj = entry[0];
        // The name object is passed twice: once to be converted, and once to be shown in messages.
        const std::string name = header_bytes(name_obj, name_obj, true);
        const std::string value = header_bytes(entry[1], name_obj, false);
        // The check runs on the converted bytes, so CR, LF or NUL is refused whether it came as
        // text or as bytes.
        switch (check_header(name, value)) {
            case HeaderFault::BadName:
                throw_host_error(PyExc_ValueError, "invalid header name " + shown(name_obj));
            case HeaderFault::BadValue:
                throw_host_error(PyExc_ValueError, "header " + shown(name_obj) +
                                                       " has a value holding a carriage return, line feed or NUL");
            case HeaderFault::None:
                break;
        }
        // Entries are not merged. A str key and a bytes key with the same spelling give two lines,
        // in the order items() yields them.
        lines.push_back(header_line(name, value));
    }
    return lines;
}

long timeout_setting(py::handle timeout) {
    // None gives 0, which libcurl reads as no limit.
    if (timeout.is_none()) return 0;
    // ints and objects with __float__ are accepted. A result of -1.0 with an error set means the
    // conversion failed, for example a TypeError for a str time-out.
    const double seconds = PyFloat_AsDouble(timeout.ptr());
    if (seconds == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // NaN fails every comparison, so it needs its own test to be refused.
    if (std::isnan(seconds) || seconds <= 0) {
        throw_host_error(PyExc_ValueError, "timeout must be a positive number of seconds, or None for no limit");
    }
    // For example, 2.5 seconds becomes 2500 ms.
    return timeout_to_ms(seconds);
}

// Text of a head's bytes, read as Latin-1 as the host's http.client reads a
// head: every byte is a character, so no head fails to decode.
py::object head_text(const std::string& bytes) {
    return steal_or_throw(PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr));
}

// The head's fields as the host's HTTPMessage, read by the host's mail parser
// itself: http.client.parse_headers refuses more than 100 fields or a line
// over 64 KiB, and its refusal would hide the error status. libcurl already
// bounds the size of a head.
py::object error_headers(const State& state, const std::string& fields) {
    try {
        py::object text = head_text(fields);
        // The Parser builds an HTTPMessage directly, and headersonly stops it at the end of the
        // fields.
        py::object parser = state.mail_parser(py::arg("_class") = state.http_message);
        return parser.attr("parsestr")(text, py::arg("headersonly") = true);
    } catch (py::error_already_set& e) {
        // Whatever the fields hold, the answer stays an HTTPError.
        if (!e.matches(PyExc_Exception)) throw;
        // Only Exception subclasses fall back to an empty HTTPMessage; KeyboardInterrupt and other
        // BaseException errors are passed on.
        return state.http_message();
    }
}

[[noreturn]] void raise_http_error(const State& state, const std::string& url, const HttpResponse& response) {
    py::object reason = head_text(response.reason);
    // With no reason phrase, as over HTTP/2, the phrase comes from http.client.responses, for
    // example 404 gives "Not Found". A code that has no entry gives "".
    if (response.reason.empty()) reason = state.status_reasons.attr("get")(response.status, "");
    py::object headers = error_headers(state, response.header_fields);
    // The HTTPError is given fp=None, so no body travels with it.
    throw_host_error(state.http_error, state.http_error(url, response.status, reason, headers, py::none()));
}

}  // namespace

void raise_transfer_error(const TransferError& error, const State& state) {
    if (error.kind() == TransferError::Kind::Timeout) throw_host_error(PyExc_TimeoutError, error.what());
    // The signal handler's exception has stayed set since it was raised.
    if (error.kind() == TransferError::Kind::Stopped) throw py::error_already_set();
    // Any kind other than Timeout and Stopped becomes a URLError whose reason is the message text.
    throw_host_error(state.url_error, state.url_error(py::str(error.what())));
}

void raise_out_of_range_float(const ks::json::OutOfRangeFloat& error) {
    throw_host_error(PyExc_TypeError, py::str(error.value()));
}

ServiceRequest::ServiceRequest(const State& state, py::handle client, const char* method, const char* path)
    : state_(state), client_(client) {
    request_.method = method;
    const py::object url = steal_or_throw(PyNumber_Add(client.attr(state.s_api_url).ptr(), py::str(path).ptr()));
    request_.url = url_text(url);
    // Only a reference to the headers object is kept; its entries are read in send(), so changes
    // made before then count.
    headers_ = client.attr(state.s_headers);
}

void ServiceRequest::set_json_body(std::initializer_list<std::pair<const char*, py::object>> members) {
    py::dict body;
    // If a name is repeated, the later value wins but keeps the first position, as dict assignment
    // does.
    for (const auto& [name, value] : members) body[name] = value;
    ks::json::WriteOptions options;
    options.allow_nan = false;
    // The text is written into body_, a buffer held by this request.
    request_.body = ks::json::write_json_into(body_, body.ptr(), options);
}

py::object ServiceRequest::send() {
    // The headers, time-out and trust locations are all read here, while the lock is still held,
    // before the exchange starts.
    request_.headers = header_lines(state_, headers_);
    request_.timeout_ms = timeout_setting(client_.attr(state_.s_timeout));
    request_.trust = trust_locations_from_environment();
    HttpResponse response = send_unlocked(request_);
    // Only 400 to 599 raise. Any other status, such as 204 or 302, goes on to decoding.
    if (is_error_status(response.status)) raise_http_error(state_, request_.url, response);
    return decode_json_answer(state_, response.body);
}

}  // namespace ks::client
