/*
 * Attribute lookups that tell a missing attribute apart from a failed lookup.
 */
#include "py_c_api.hpp"

namespace ks::serialization {

py::object lookup_optional(PyObject* obj, PyObject* name) {
    PyObject* value = nullptr;
    if (_PyObject_LookupAttr(obj, name, &value) < 0) throw py::error_already_set();
    // Stealing null on a missing attribute gives an empty object.
    return py::reinterpret_steal<py::object>(value);
}

bool offers(PyObject* obj, PyObject* name) { return static_cast<bool>(lookup_optional(obj, name)); }

}  // namespace ks::serialization
