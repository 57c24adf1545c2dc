// `json_reader_probe`: the native JSON reader of common/ for the tests, with
// a host callable as its object hook. Built only for the tests.
#include <pybind11/pybind11.h>

#include <string_view>

#include "json/py_json_reader.hpp"
#include "module_def.hpp"
#include "py_errors.hpp"
#include "py_publish.hpp"

namespace {

namespace py = pybind11;

struct State : ks::py::ModuleState<State> {
    auto refs() { return std::tie(); }
};

PyObject* call_hook(void* context, PyObject* dict) {
    return PyObject_CallOneArg(static_cast<PyObject*>(context), dict);
}

py::object loads(py::handle data, py::handle object_hook) {
    ks::json::ObjectHook hook;
    if (!object_hook.is_none()) hook = {&call_hook, object_hook.ptr()};
    if (PyUnicode_Check(data.ptr())) return ks::json::read_json_text(data.ptr(), hook);
    if (PyBytes_Check(data.ptr())) {
        const std::string_view bytes(PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
        return ks::json::read_json_bytes(bytes, hook);
    }
    ks::py::throw_host_error(PyExc_TypeError, "loads() takes str or bytes");
}

void exec(py::module_ m, State&) {
    ks::py::def<&loads>(m, "loads", {"data", ks::py::arg("object_hook") = py::none()},
                        "json.loads(data, object_hook=...) read by the native reader.");
}

}  // namespace

KS_MODULE(json_reader_probe, State, "Test-only: the native JSON reader.", exec)
