// Host facilities the module binds once at load and the C++ code reuses.
//
// The references are filled by the module's exec step and deliberately never
// released: they must outlive every object the module hands out, and the
// interpreter tears modules down in no particular order.
#pragma once

#include <pybind11/pybind11.h>

#include "py_recursion.hpp"

namespace ks::ser {

namespace py = pybind11;

struct Host {
    PyObject* json_module = nullptr;
    PyObject* json_loads = nullptr;          // json.loads
    PyObject* json_decoder_init = nullptr;   // json.JSONDecoder.__init__
    PyTypeObject* datetime_type = nullptr;   // datetime.datetime
    PyObject* fromisoformat = nullptr;       // datetime.datetime.fromisoformat
    PyObject* is_dataclass = nullptr;        // dataclasses.is_dataclass
    PyObject* asdict = nullptr;              // dataclasses.asdict
    PyObject* artifact_decoder = nullptr;    // this module's ArtifactDecoder
    // Interned attribute names and keys.
    PyObject* s_value = nullptr;
    PyObject* s_to_dict = nullptr;
    PyObject* s_from_dict = nullptr;
    PyObject* s_to_compact = nullptr;
    PyObject* s_from_compact = nullptr;
    PyObject* s_isoformat = nullptr;
    PyObject* s_datetime_tag = nullptr;      // "$datetime"
    PyObject* s_bytes_tag = nullptr;         // "$bytes"
    PyObject* s_to_json = nullptr;
    PyObject* s_from_json = nullptr;
    PyObject* s_encryption_key = nullptr;
};

// The facilities bound by the latest load of the module.
const Host& host();
void set_host(const Host& refs);

// Turns a pending host error into a C++ exception.
[[noreturn]] inline void throw_pending() { throw py::error_already_set(); }

// Owns a new reference from the C API, throwing when the call failed.
inline py::object steal_or_throw(PyObject* result) {
    if (!result) throw_pending();
    return py::reinterpret_steal<py::object>(result);
}

// The host's guard against runaway recursion in C code: RecursionError,
// with `where` appended to its message, past the host's limit.
using ks::py::RecursionGuard;

// hasattr() as the host has it: only a missing attribute means "no"; any
// other failure of the lookup reaches the caller.
bool offers(PyObject* obj, PyObject* name);

// The same, on the attribute's value: empty when absent.
py::object lookup_optional(PyObject* obj, PyObject* name);

inline bool is_datetime(PyObject* obj) { return PyObject_TypeCheck(obj, host().datetime_type); }

}  // namespace ks::ser
