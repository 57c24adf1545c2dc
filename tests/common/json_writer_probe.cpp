// `json_writer_probe`: a module built only for the tests, exposing the
// library's JSON writer with every sink and a fallback hook written in
// Python, so that its text can be held against json.dumps.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "json/buffer_writes.hpp"
#include "json/py_json_writer.hpp"
#include "py_module_def.hpp"
#include "py_publish.hpp"

namespace {

namespace py = pybind11;
using ks::py::arg;
using ks::py::kw_only;

// buffer lives in the module state, so the 'buffer' sink reuses it from one dumps call to the
// next.
struct State : ks::py::ModuleState<State> {
    ks::json::ReusableBuffer buffer;  // kept across calls, as a digest would keep it
    auto refs() { return std::tie(); }
};

// hook is the Python default callable itself, passed through fallback_context. Returns its new
// reference, or null when it raised.
PyObject* call_python_hook(void* hook, PyObject* obj) {
    return PyObject_CallOneArg(static_cast<PyObject*>(hook), obj);
}

// Exact bytes as {"$b64": "<standard base64>"}; anything else declined.
bool tag_bytes(void*, PyObject* obj, ks::json::TaggedText& out) {
    // Only exact bytes are taken here; a bytes subclass is declined and goes on to the other ways
    // of writing a value.
    if (!PyBytes_CheckExact(obj)) return false;
    const std::span data(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj)),
                         static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
    ks::json::append_base64(out.open("$b64"), data);
    out.close();
    return true;
}

// indent passes as the raw object for the writer to read. PyObject_IsTrue gives -1 when the truth
// test raises, so "== 1" makes that case count as false. Without a default hook, fallback stays
// unset.
ks::json::WriteOptions options_of(py::handle indent, py::handle sort_keys, py::handle allow_nan,
                                  py::handle fallback, bool native_bytes) {
    ks::json::WriteOptions options;
    options.indent = indent.ptr();
    options.sort_keys = PyObject_IsTrue(sort_keys.ptr()) == 1;
    options.allow_nan = PyObject_IsTrue(allow_nan.ptr()) == 1;
    if (!fallback.is_none()) {
        options.fallback = &call_python_hook;
        options.fallback_context = fallback.ptr();
    }
    if (native_bytes) options.native = &tag_bytes;
    return options;
}

// sink chooses the writer. 'buffer' writes into state.buffer and copies the resulting view out as
// bytes, because the next call reuses the buffer. Any other sink name throws invalid_argument.
py::object dumps(State& state, py::handle value, py::handle indent, py::handle sort_keys, py::handle allow_nan,
                 py::handle fallback, const std::string& sink, bool native_bytes) {
    const ks::json::WriteOptions options = options_of(indent, sort_keys, allow_nan, fallback, native_bytes);
    if (sink == "str") return ks::json::write_json_str(value.ptr(), options);
    if (sink == "bytes") return ks::json::write_json_bytes(value.ptr(), options);
    if (sink == "buffer") {
        const std::string_view text = ks::json::write_json_into(state.buffer, value.ptr(), options);
        return py::bytes(text.data(), text.size());
    }
    throw std::invalid_argument("unknown sink");
}

void dump_to_fd(py::handle value, int fd, py::handle indent, py::handle sort_keys, py::handle allow_nan,
                py::handle fallback, bool native_bytes) {
    // Same options as dumps, but the text goes straight to fd, with no choice of sink.
    ks::json::write_json_fd(fd, value.ptr(), options_of(indent, sort_keys, allow_nan, fallback, native_bytes));
}

void exec(py::module_ m, State&) {
    // The argument named default reaches dumps as its fallback parameter by position, in the order
    // of dumps' parameters after State.
    ks::py::def<&dumps>(m, "dumps",
                        {"value", kw_only, arg("indent") = py::none(), arg("sort_keys") = false,
                         arg("allow_nan") = true, arg("default") = py::none(), arg("sink") = "str",
                         arg("native_bytes") = false},
                        "The JSON text of value: a str, or UTF-8 bytes for the sinks 'bytes' and 'buffer'.\n"
                        "native_bytes: exact bytes written natively as {\"$b64\": base64}.");
    ks::py::def<&dump_to_fd>(m, "dump_to_fd",
                             {"value", "fd", kw_only, arg("indent") = py::none(), arg("sort_keys") = false,
                              arg("allow_nan") = true, arg("default") = py::none(), arg("native_bytes") = false},
                             "Writes the JSON text of value to the file descriptor fd.");
}

}  // namespace

KS_MODULE(json_writer_probe, State, "Test-only: the library's JSON writer.", exec)
