/*
 * Raises the host's RecursionError with a suffix, as a C++ exception.
 */
#include "py_recursion.hpp"

namespace ks::py {

void raise_recursion_error(const char* where) {
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
    throw pybind11::error_already_set();
}

}  // namespace ks::py
