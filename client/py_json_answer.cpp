#include "py_json_answer.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "py_errors.hpp"

namespace ks::client {

namespace {

std::string answer_encoding(const State& state, std::string_view bytes) {
    // json.detect_encoding looks at no more than the first four bytes.
    const py::bytes start(bytes.data(), std::min<std::size_t>(bytes.size(), 4));
    return state.json_detect_encoding(start).cast<std::string>();
}

}  // namespace

py::object decode_json_answer(const State& state, ReceivedBody& body) {
    const std::string_view bytes = body.size() ? body.view() : std::string_view("");
    const std::string encoding = answer_encoding(state, bytes);
    if (encoding == "utf-8" || encoding == "utf-8-sig") {
        py::object value = ks::json::read_json_bytes(bytes);
        body.clear();
        return value;
    }
    auto text = py::reinterpret_steal<py::object>(PyUnicode_Decode(
        bytes.data(), static_cast<Py_ssize_t>(bytes.size()), encoding.c_str(), "surrogatepass"));
    if (!text) {
        if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw ks::json::UndecodableJson();
        throw py::error_already_set();
    }
    body.clear();
    // json.loads checks a str, not decoded bytes, for a leading BOM: text
    // that starts with one goes to the host's decoder, which reports it as
    // json.loads reports such bytes.
    if (PyUnicode_GET_LENGTH(text.ptr()) && PyUnicode_READ_CHAR(text.ptr(), 0) == 0xfeff) {
        return state.json_decoder.attr(state.s_decode)(text);
    }
    return ks::json::read_json_text(text.ptr());
}

void raise_undecodable_answer(const ks::json::UndecodableJson& error, const State& state) {
    const py::object& cause = error.value();
    const py::bytes undecoded(cause.attr("object"));
    auto shown = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(PyBytes_AS_STRING(undecoded.ptr()), PyBytes_GET_SIZE(undecoded.ptr()), "replace"));
    if (!shown) throw py::error_already_set();
    py::object decode_error = state.json_decode_error("Invalid text encoding", shown, cause.attr("start"));
    PyException_SetCause(decode_error.ptr(), cause.inc_ref().ptr());  // steals
    ks::py::throw_host_error(state.json_decode_error, decode_error);
}

}  // namespace ks::client
