#include "py_service_request.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "py_json_answer.hpp"
#include "request_fields.hpp"
#include "response_head.hpp"
#include "py_unlocked_transfer.hpp"

namespace ks::client {

namespace {

[[noreturn]] void raise(py::handle type, py::handle instance) {
    PyErr_SetObject(type.ptr(), instance.ptr());
    throw py::error_already_set();
}

std::string type_name(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

std::string url_text(py::handle url) {
    if (!PyUnicode_Check(url.ptr())) {
        throw py::type_error("the service URL must be text, not '" + type_name(url) + "'");
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(url.ptr(), &size);
    if (!text) throw py::error_already_set();
    std::string out(text, static_cast<std::size_t>(size));
    if (out.find('\0') != std::string::npos) throw py::value_error("the service URL holds a NUL character");
    return out;
}

// Header names and values travel as Latin-1 text or as bytes, as in the host's
// http.client. Messages name the header but never show a value: the API key is
// one of them.
std::string header_bytes(py::handle obj, py::handle name, bool is_name) {
    if (PyBytes_Check(obj.ptr())) {
        return std::string(PyBytes_AS_STRING(obj.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(obj.ptr())));
    }
    if (PyUnicode_Check(obj.ptr())) {
        py::object latin1 = py::reinterpret_steal<py::object>(PyUnicode_AsLatin1String(obj.ptr()));
        if (latin1) {
            return std::string(PyBytes_AS_STRING(latin1.ptr()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(latin1.ptr())));
        }
        PyErr_Clear();
        if (is_name) throw py::value_error("header name " + py::repr(name).cast<std::string>() + " is not Latin-1 text");
        throw py::value_error("header " + py::repr(name).cast<std::string>() + " has a value that is not Latin-1 text");
    }
    if (is_name) throw py::type_error("header names must be text or bytes, not '" + type_name(obj) + "'");
    throw py::type_error("header " + py::repr(name).cast<std::string>() + " must map to text or bytes, not '" +
                         type_name(obj) + "'");
}

std::vector<std::string> header_lines(py::handle headers) {
    std::vector<std::string> lines;
    for (py::handle item : headers.attr("items")()) {
        const py::tuple entry(py::reinterpret_borrow<py::object>(item));
        if (entry.size() != 2) throw py::type_error("headers must be a mapping of names to values");
        py::handle name_obj = entry[0];
        const std::string name = header_bytes(name_obj, name_obj, true);
        const std::string value = header_bytes(entry[1], name_obj, false);
        switch (check_header(name, value)) {
            case HeaderFault::BadName:
                throw py::value_error("invalid header name " + py::repr(name_obj).cast<std::string>());
            case HeaderFault::BadValue:
                throw py::value_error("header " + py::repr(name_obj).cast<std::string>() +
                                      " has a value holding a carriage return, line feed or NUL");
            case HeaderFault::None:
                break;
        }
        lines.push_back(header_line(name, value));
    }
    return lines;
}

long timeout_setting(py::handle timeout) {
    if (timeout.is_none()) return 0;
    const double seconds = PyFloat_AsDouble(timeout.ptr());
    if (seconds == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (std::isnan(seconds) || seconds <= 0) {
        throw py::value_error("timeout must be a positive number of seconds, or None for no limit");
    }
    return timeout_to_ms(seconds);
}

[[noreturn]] void raise_transfer_error(const TransferError& error) {
    if (error.kind() == TransferError::Kind::Timeout) {
        PyErr_SetString(PyExc_TimeoutError, error.what());
        throw py::error_already_set();
    }
    py::object url_error = py::module_::import("urllib.error").attr("URLError");
    raise(url_error, url_error(py::str(error.what())));
}

// The head's fields as the host's HTTPMessage, read by the host's mail parser
// itself: http.client.parse_headers refuses more than 100 fields or a line
// over 64 KiB, and its refusal would hide the error status. libcurl already
// bounds the size of a head.
py::object error_headers(const std::string& fields) {
    py::object message_class = py::module_::import("http.client").attr("HTTPMessage");
    try {
        auto text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeLatin1(fields.data(), static_cast<Py_ssize_t>(fields.size()), nullptr));
        if (!text) throw py::error_already_set();
        py::object parser = py::module_::import("email.parser").attr("Parser")(py::arg("_class") = message_class);
        return parser.attr("parsestr")(text, py::arg("headersonly") = true);
    } catch (py::error_already_set& e) {
        // Whatever the fields hold, the answer stays an HTTPError.
        if (!e.matches(PyExc_Exception)) throw;
        return message_class();
    }
}

[[noreturn]] void raise_http_error(const std::string& url, const HttpResponse& response) {
    py::object reason = py::str(response.reason);
    if (response.reason.empty()) {
        reason = py::module_::import("http.client").attr("responses").attr("get")(response.status, "");
    }
    py::object headers = error_headers(response.header_fields);
    py::object http_error = py::module_::import("urllib.error").attr("HTTPError");
    raise(http_error, http_error(url, response.status, reason, headers, py::none()));
}

}  // namespace

ServiceRequest::ServiceRequest(py::handle client, const char* method, const char* path) : client_(client) {
    request_.method = method;
    py::object url = py::reinterpret_steal<py::object>(
        PyNumber_Add(client.attr("api_url").ptr(), py::str(path).ptr()));
    if (!url) throw py::error_already_set();
    request_.url = url_text(url);
    headers_ = client.attr("headers");
}

void ServiceRequest::set_json_body(std::initializer_list<std::pair<const char*, py::object>> members) {
    py::dict body;
    for (const auto& [name, value] : members) body[name] = value;
    py::object text;
    try {
        text = py::module_::import("json").attr("dumps")(body, py::arg("allow_nan") = false);
    } catch (py::error_already_set& e) {
        // NaN and the infinities have no JSON form: refused like any other
        // value that JSON cannot hold, rather than sent as text no JSON
        // reader takes.
        if (!e.matches(PyExc_ValueError) ||
            !py::str(e.value()).cast<std::string>().starts_with("Out of range float values")) {
            throw;
        }
        throw py::type_error(py::str(e.value()).cast<std::string>());
    }
    request_.body = text.cast<std::string>();
}

py::object ServiceRequest::send() {
    request_.headers = header_lines(headers_);
    request_.timeout_ms = timeout_setting(client_.attr("timeout"));
    HttpResponse response;
    try {
        response = send_unlocked(request_);
    } catch (const TransferError& error) {
        raise_transfer_error(error);
    }
    if (is_error_status(response.status)) raise_http_error(request_.url, response);
    return decode_json_answer(response.body);
}

}  // namespace ks::client
