/*
 * Makes interned host strings, throwing the host's pending error when interning fails.
 */
#include "py_state.hpp"

namespace ks::serialization {

py::str interned(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (!name) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(name);
}

}  // namespace ks::serialization
