// A C++ value owned by a host object, for classes whose instances need
// native data (an ML-DSA signature context, a cipher): the value lives in a
// capsule that the instance keeps as an ordinary attribute, and dies with
// it. The class itself stays a plain class made with ClassBuilder.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>
#include <utility>

#include "py_c_api.hpp"
#include "py_errors.hpp"

namespace ks::py {

// A new capsule that owns `value`. T must hold no host objects: the
// collector does not look inside capsules.
template <class T>
pybind11::object hold_native(T value) {
    auto* held = new T(std::move(value));
    PyObject* capsule = PyCapsule_New(held, typeid(T).name(), [](PyObject* self) {
        delete static_cast<T*>(PyCapsule_GetPointer(self, typeid(T).name()));
    });
    if (capsule == nullptr) {
        delete held;
        throw pybind11::error_already_set();
    }
    return pybind11::reinterpret_steal<pybind11::object>(capsule);
}

// The value in a capsule made by hold_native<T>; TypeError naming `what`
// for any other object.
template <class T>
T& held_native(pybind11::handle obj, const char* what) {
    if (!PyCapsule_IsValid(obj.ptr(), typeid(T).name())) {
        throw_host_error(PyExc_TypeError, std::string(what) + " holds no native value, but '" + type_name(obj) + "'");
    }
    return *static_cast<T*>(PyCapsule_GetPointer(obj.ptr(), typeid(T).name()));
}

}  // namespace ks::py
