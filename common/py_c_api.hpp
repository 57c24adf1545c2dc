// Small helpers over the host's C API, for every module: owning what it
// returns, optional attributes, the names of classes in messages, and the
// one gateway to pybind11's casters and internals.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace ks::py {

namespace py = pybind11;

// Throws the host error that the failed C API call has set.
[[noreturn]] inline void throw_pending() { throw py::error_already_set(); }

// Owns a new reference from the C API, throwing the pending host error when
// the call failed (returned null).
inline py::object steal_or_throw(PyObject* result) {
    if (result == nullptr) throw_pending();
    return py::reinterpret_steal<py::object>(result);
}

// getattr(obj, name, <absent>): empty when the attribute is missing; any
// other failure of the look-up reaches the caller.
py::object lookup_optional(PyObject* obj, PyObject* name);

// hasattr() as the host has it: only a missing attribute means "no".
bool offers(PyObject* obj, PyObject* name);

// The name of an object's type as the host's C code prints it in messages,
// "str" or "datetime.date": never fails, never runs host code.
const char* type_name(py::handle obj);

// `obj.__class__.__name__`, as the host's Python code prints it in messages
// ("Object of type date is not JSON serializable"); may raise.
py::str class_name(py::handle obj);

// pybind11's conversions between host values and C++ types, and its
// internals; nothing else reaches into pybind11::detail.
template <class T>
using Caster = py::detail::make_caster<T>;

// The C++ value a loaded caster holds, as a T.
template <class T, class C>
decltype(auto) cast_loaded(C&& caster) {
    return py::detail::cast_op<T>(std::forward<C>(caster));
}

// Sets up pybind11's shared internals, which its error and cast machinery
// uses, before a module first needs them.
inline void prepare_pybind11() { py::detail::get_internals(); }

}  // namespace ks::py
