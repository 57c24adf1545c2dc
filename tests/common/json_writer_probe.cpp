// `json_writer_probe`: a module built only for the tests, exposing the
// library's JSON writer with every sink and a fallback hook written in
// Python, so that its text can be held against json.dumps.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "json/py_json_writer.hpp"
#include "module_def.hpp"
#include "py_publish.hpp"

namespace {

namespace py = pybind11;
using ks::py::arg;
using ks::py::kw_only;

struct State : ks::py::ModuleState<State> {
    ks::json::ReusableBuffer buffer;  // kept across calls, as a digest would keep it
    auto refs() { return std::tie(); }
};

PyObject* call_python_hook(void* hook, PyObject* obj) {
    return PyObject_CallOneArg(static_cast<PyObject*>(hook), obj);
}

ks::json::WriteOptions options_of(py::handle indent, py::handle sort_keys, py::handle allow_nan,
                                  py::handle fallback) {
    ks::json::WriteOptions options;
    options.indent = indent.ptr();
    options.sort_keys = PyObject_IsTrue(sort_keys.ptr()) == 1;
    options.allow_nan = PyObject_IsTrue(allow_nan.ptr()) == 1;
    if (!fallback.is_none()) {
        options.fallback = &call_python_hook;
        options.fallback_context = fallback.ptr();
    }
    return options;
}

py::object dumps(State& state, py::handle value, py::handle indent, py::handle sort_keys, py::handle allow_nan,
                 py::handle fallback, const std::string& sink) {
    const ks::json::WriteOptions options = options_of(indent, sort_keys, allow_nan, fallback);
    if (sink == "str") return ks::json::write_json_str(value.ptr(), options);
    if (sink == "bytes") return ks::json::write_json_bytes(value.ptr(), options);
    if (sink == "buffer") {
        const std::string_view text = ks::json::write_json_into(state.buffer, value.ptr(), options);
        return py::bytes(text.data(), text.size());
    }
    throw std::invalid_argument("unknown sink");
}

void dump_to_fd(py::handle value, int fd, py::handle indent, py::handle sort_keys, py::handle allow_nan,
                py::handle fallback) {
    ks::json::write_json_fd(fd, value.ptr(), options_of(indent, sort_keys, allow_nan, fallback));
}

void exec(py::module_ m, State&) {
    ks::py::def<&dumps>(m, "dumps",
                        {"value", kw_only, arg("indent") = py::none(), arg("sort_keys") = false,
                         arg("allow_nan") = true, arg("default") = py::none(), arg("sink") = "str"},
                        "The JSON text of value: a str, or UTF-8 bytes for the sinks 'bytes' and 'buffer'.");
    ks::py::def<&dump_to_fd>(m, "dump_to_fd",
                             {"value", "fd", kw_only, arg("indent") = py::none(), arg("sort_keys") = false,
                              arg("allow_nan") = true, arg("default") = py::none()},
                             "Writes the JSON text of value to the file descriptor fd.");
}

}  // namespace

KS_MODULE(json_writer_probe, State, "Test-only: the library's JSON writer.", exec)
