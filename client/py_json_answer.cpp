#include "py_json_answer.hpp"

#include <algorithm>
#include <string>

#include "py_errors.hpp"

namespace ks::client {

py::object decode_json_answer(const State& state, ReceivedBody& body) {
    const char* data = body.size() ? body.data() : "";
    const auto size = static_cast<Py_ssize_t>(body.size());
    // json.detect_encoding looks at no more than the first four bytes.
    const py::bytes start(data, std::min<std::size_t>(body.size(), 4));
    const std::string encoding = state.json_detect_encoding(start).cast<std::string>();
    auto text = py::reinterpret_steal<py::object>(PyUnicode_Decode(data, size, encoding.c_str(), "surrogatepass"));
    if (!text) {
        py::error_already_set failure;
        if (!failure.matches(PyExc_UnicodeDecodeError)) throw failure;
        auto shown = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(data, size, "replace"));
        if (!shown) throw py::error_already_set();
        py::object error = state.json_decode_error("Invalid text encoding", shown, failure.value().attr("start"));
        PyException_SetCause(error.ptr(), failure.value().inc_ref().ptr());  // steals
        ks::py::throw_host_error(state.json_decode_error, error);
    }
    body.clear();
    return state.json_loads(text);
}

}  // namespace ks::client
