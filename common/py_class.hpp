// Building plain host classes from C++ callables.
//
// A class made with type() behaves like one written in the host language:
// instances have a __dict__, callers may subclass it and reassign any
// attribute, and methods bind as usual.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace ks::py {

namespace pyb = pybind11;

// pybind11 answers arguments it cannot take with a TypeError that repeats
// every argument's value ("Invoked with: ..."), secret keys included. The
// function is therefore reached through a thin host function that keeps the
// error and its list of accepted signatures but drops the values.
// `module_name` becomes the thin function's __module__ (none when empty).
pyb::object hide_argument_values(const pyb::cpp_function& fn, pyb::handle module_name = pyb::handle());

// An instance method written as a plain C function (METH_VARARGS |
// METH_KEYWORDS, the instance first in its arguments): for a constructor,
// whose name pybind11 keeps for its own. `def` must outlive the method.
inline pyb::object c_method(PyMethodDef* def) {
    PyObject* function = PyCFunction_New(def, nullptr);
    if (function == nullptr) throw pyb::error_already_set();
    PyObject* method = PyInstanceMethod_New(function);
    Py_DECREF(function);
    if (method == nullptr) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(method);
}

// An instance method: the callable takes `self` first.
template <typename F, typename... Extra>
pyb::object method(const char* name, F&& f, const Extra&... extra) {
    pyb::object fn = hide_argument_values(pyb::cpp_function(std::forward<F>(f), pyb::name(name), extra...));
    return pyb::reinterpret_steal<pyb::object>(PyInstanceMethod_New(fn.ptr()));
}

// A class-level factory: the callable takes the class first.
template <typename F, typename... Extra>
pyb::object classmethod(const char* name, F&& f, const Extra&... extra) {
    pyb::object fn = hide_argument_values(pyb::cpp_function(std::forward<F>(f), pyb::name(name), extra...));
    return pyb::reinterpret_steal<pyb::object>(PyClassMethod_New(fn.ptr()));
}

template <typename F, typename... Extra>
pyb::object staticmethod(const char* name, F&& f, const Extra&... extra) {
    pyb::object fn = hide_argument_values(pyb::cpp_function(std::forward<F>(f), pyb::name(name), extra...));
    return pyb::reinterpret_steal<pyb::object>(PyStaticMethod_New(fn.ptr()));
}

// A module-level function, as module_::def makes it, hiding argument values.
template <typename F, typename... Extra>
void module_function(pyb::module_ m, const char* name, F&& f, const Extra&... extra) {
    pyb::cpp_function fn(std::forward<F>(f), pyb::name(name), pyb::scope(m), extra...);
    m.attr(name) = hide_argument_values(fn, m.attr("__name__"));
}

// A read-only property; assigning or deleting it raises AttributeError.
template <typename F>
pyb::object readonly_property(const char* name, F&& getter, const char* doc = nullptr) {
    pyb::object fn = hide_argument_values(pyb::cpp_function(std::forward<F>(getter), pyb::name(name), pyb::arg("self")));
    return pyb::module_::import("builtins").attr("property")(fn, pyb::none(), pyb::none(),
                                                             doc ? pyb::object(pyb::str(doc)) : pyb::none());
}

// type(name, bases, namespace) with __module__ and __qualname__ set.
inline pyb::object make_class(const char* name, const char* module, pyb::dict ns,
                              pyb::tuple bases = pyb::tuple()) {
    ns["__module__"] = module;
    ns["__qualname__"] = name;
    return pyb::reinterpret_borrow<pyb::object>(reinterpret_cast<PyObject*>(&PyType_Type))(name, bases, ns);
}

}  // namespace ks::py
