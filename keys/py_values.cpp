/*
 * Wraps host C-API calls for pybind11 handles and turns every failure the API signals into a
 * thrown error_already_set; exact dicts and exact text keys take a direct dictionary path, while
 * other types answer through their own methods.
 */
#include "py_values.hpp"

#include "py_c_api.hpp"

namespace ks::keys {

using ks::py::steal_or_throw;

bool truthy(py::handle obj) {
    const int r = PyObject_IsTrue(obj.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// PyObject_RichCompare returns a new object rather than a bool, so that result is stolen and then
// put through the host's truth test.
bool compare(py::handle a, py::handle b, int op) {
    return truthy(steal_or_throw(PyObject_RichCompare(a.ptr(), b.ptr(), op)));
}

py::object member_value(py::handle obj, py::handle enum_type) {
    const int is_member = PyObject_IsInstance(obj.ptr(), enum_type.ptr());
    if (is_member < 0) throw py::error_already_set();
    return is_member ? obj.attr("_value_") : py::reinterpret_borrow<py::object>(obj);
}

py::object enum_member(py::handle enum_type, py::handle members, py::handle value) {
    if (PyUnicode_CheckExact(value.ptr())) {
        PyObject* member = PyDict_GetItemWithError(members.ptr(), value.ptr());
        if (member) return py::reinterpret_borrow<py::object>(member);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return enum_type(value);
}

py::object map_get(py::handle data, py::handle key, py::handle fallback) {
    if (PyDict_CheckExact(data.ptr())) {
        PyObject* found = PyDict_GetItemWithError(data.ptr(), key.ptr());
        if (found) return py::reinterpret_borrow<py::object>(found);
        // A null result means a missing key unless an error was also set, for example by an
        // unhashable key.
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(fallback);
    }
    return data.attr("get")(key, fallback);
}

}  // namespace ks::keys
