// The quoted ASCII JSON literal of a host text object.
#pragma once

#include <Python.h>

#include "json_string.hpp"

namespace ks::json {

// `str` must be a host text object (PyUnicode_Check).
template <class String>
void append_quoted_text(String& out, PyObject* str) {
    const auto count = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    const void* data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: append_quoted(out, static_cast<const Py_UCS1*>(data), count); break;
        case PyUnicode_2BYTE_KIND: append_quoted(out, static_cast<const Py_UCS2*>(data), count); break;
        default: append_quoted(out, static_cast<const Py_UCS4*>(data), count); break;
    }
}

}  // namespace ks::json
