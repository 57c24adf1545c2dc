// Helpers for building host classes whose methods are native functions.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace ks::keys {

namespace py = pybind11;

namespace detail {

inline py::object wrap(const py::cpp_function& fn, PyObject* (*wrapper)(PyObject*)) {
    auto wrapped = py::reinterpret_steal<py::object>(wrapper(fn.ptr()));
    if (!wrapped) throw py::error_already_set();
    return wrapped;
}

}  // namespace detail

// A native function that binds like a method written in the host language
// (its first parameter receives the instance).
template <class F, class... Extra>
py::object method(const char* name, F&& f, const Extra&... extra) {
    return detail::wrap(py::cpp_function(std::forward<F>(f), py::name(name), extra...), PyInstanceMethod_New);
}

// A native function that receives the class it is called on.
template <class F, class... Extra>
py::object class_method(const char* name, F&& f, const Extra&... extra) {
    return detail::wrap(py::cpp_function(std::forward<F>(f), py::name(name), extra...), PyClassMethod_New);
}

// A read-only property computed by a native function of the instance.
template <class F>
py::object read_only_property(const char* name, F&& f, const char* doc) {
    py::cpp_function fn(std::forward<F>(f), py::name(name));
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(
        fn, py::none(), py::none(), doc);
}

}  // namespace ks::keys
