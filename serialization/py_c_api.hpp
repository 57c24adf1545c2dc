// Thin helpers over the host's C API, shared by the module's files.
#pragma once

#include <pybind11/pybind11.h>

namespace ks::serialization {

namespace py = pybind11;

// Owns a new reference from the C API, throwing the pending host error when
// the call failed.
inline py::object steal_or_throw(PyObject* result) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// hasattr() as the host has it: only a missing attribute means "no"; any
// other failure of the lookup reaches the caller.
bool offers(PyObject* obj, PyObject* name);

// The same, on the attribute's value: empty when absent.
py::object lookup_optional(PyObject* obj, PyObject* name);

}  // namespace ks::serialization
