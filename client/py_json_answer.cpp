#include "py_json_answer.hpp"

#include <string_view>

#include "json/encoding.hpp"
#include "json/py_json_reader.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"

namespace ks::client {

using ks::py::steal_or_throw;

namespace {

// The error for bytes that are not text in their encoding, the host's
// UnicodeDecodeError being set; the bytes are shown as UTF-8 with
// replacement characters.
[[noreturn]] void raise_undecodable(const State& state, std::string_view bytes) {
    py::error_already_set failure;
    if (!failure.matches(PyExc_UnicodeDecodeError)) throw failure;
    const py::object shown =
        steal_or_throw(PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
    py::object error = state.json_decode_error("Invalid text encoding", shown, failure.value().attr("start"));
    PyException_SetCause(error.ptr(), failure.value().inc_ref().ptr());  // steals
    ks::py::throw_host_error(state.json_decode_error, error);
}

}  // namespace

py::object decode_json_answer(const State& state, ReceivedBody& body) {
    const std::string_view bytes = body.size() ? body.view() : std::string_view("");
    // The encoding json.loads would find for these bytes.
    const char* encoding = ks::json::detect_encoding(bytes);
    auto text = py::reinterpret_steal<py::object>(
        PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), encoding, "surrogatepass"));
    if (!text) raise_undecodable(state, bytes);
    body.clear();
    // json.loads checks a str, not decoded bytes, for a leading BOM: text
    // that starts with one goes to the host's decoder, which reports it as
    // json.loads reports such bytes.
    if (PyUnicode_GET_LENGTH(text.ptr()) && PyUnicode_READ_CHAR(text.ptr(), 0) == 0xfeff) {
        return state.json_decoder.attr(state.s_decode)(text);
    }
    return ks::json::read_json_text(text.ptr());
}

}  // namespace ks::client
