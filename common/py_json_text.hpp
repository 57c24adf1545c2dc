// Pieces of JSON text made from host values, spelled exactly as the host's
// JSON writer spells them: quoted text in pure ASCII, int.__repr__ and
// float.__repr__ (NaN and the infinities spelled as JavaScript does).
// `String` is any std::basic_string of char.
#pragma once

#include <pybind11/pybind11.h>

#include <charconv>
#include <cmath>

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

// `o` must be a host integer (PyLong_Check); subclasses are spelled as int.
template <class String>
void append_int_text(String& out, PyObject* o) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) throw pybind11::error_already_set();
    if (overflow == 0) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out.append(buf, static_cast<std::size_t>(end - buf));
        return;
    }
    // Beyond 64 bits: the host's own text, with its limit on digits.
    auto text = pybind11::reinterpret_steal<pybind11::object>(PyLong_Type.tp_repr(o));
    if (!text) throw pybind11::error_already_set();
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!chars) throw pybind11::error_already_set();
    out.append(chars, static_cast<std::size_t>(size));
}

template <class String>
void append_float_text(String& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
    } else {
        char* repr = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!repr) throw pybind11::error_already_set();
        out += repr;
        PyMem_Free(repr);
    }
}

// Appends the JSON text of a scalar: text, None, True, False, an int or a
// float (subclasses included). Returns false, appending nothing, for any
// other value.
template <class String>
bool append_scalar(String& out, PyObject* o) {
    if (PyUnicode_Check(o)) {
        append_quoted_text(out, o);
    } else if (o == Py_None) {
        out += "null";
    } else if (o == Py_True) {
        out += "true";
    } else if (o == Py_False) {
        out += "false";
    } else if (PyLong_Check(o)) {
        append_int_text(out, o);
    } else if (PyFloat_Check(o)) {
        append_float_text(out, PyFloat_AS_DOUBLE(o));
    } else {
        return false;
    }
    return true;
}

}  // namespace ks::json
