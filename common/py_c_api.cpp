/*
 * Implements the attribute and class-name helpers, keeping a missing attribute apart from a
 * failing look-up.
 */
#include "py_c_api.hpp"

namespace ks::py {

py::object lookup_optional(PyObject* obj, PyObject* name) {
    PyObject* value = nullptr;
    // A missing attribute gives 0 with `value` null, which becomes an empty object.
    if (_PyObject_LookupAttr(obj, name, &value) < 0) throw_pending();
    return py::reinterpret_steal<py::object>(value);
}

bool offers(PyObject* obj, PyObject* name) { return static_cast<bool>(lookup_optional(obj, name)); }

const char* type_name(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

py::str class_name(py::handle obj) { return py::str(obj.attr("__class__").attr("__name__")); }

}  // namespace ks::py
