#include "py_state.hpp"

namespace ks::ser {
namespace {
Host g_host;
}

const Host& host() { return g_host; }
void set_host(const Host& refs) { g_host = refs; }

py::object lookup_optional(PyObject* obj, PyObject* name) {
    PyObject* value = nullptr;
    if (_PyObject_LookupAttr(obj, name, &value) < 0) throw_pending();
    return py::reinterpret_steal<py::object>(value);
}

bool offers(PyObject* obj, PyObject* name) { return static_cast<bool>(lookup_optional(obj, name)); }

}  // namespace ks::ser
