// The library's JSON writer for host values.
//
// The text is byte for byte what the host's json.dumps(value, indent=...,
// sort_keys=..., allow_nan=..., default=...) gives with ensure_ascii, and so
// are the kinds and texts of its errors: a value without a JSON form goes to
// the fallback hook, else TypeError "Object of type X is not JSON
// serializable"; a bad map key TypeError; keys that cannot be sorted the
// host's own TypeError; a circular value ValueError "Circular reference
// detected"; an int beyond the host's digit limit its ValueError; nesting
// deeper than the recursion limit or the thread's stack RecursionError.
//
// Without indent the host writes with its one-line C writer, with indent with
// its indented writer; where the two differ (how a list or dict subclass is
// walked, how a bad key's type is named) the writer follows the one the host
// would have used. All functions raise by throwing pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "json/output_buffer.hpp"
#include "json/reusable_buffer.hpp"

namespace ks::json {

// Thrown for a NaN or an infinity when allow_nan is false, holding the
// host's ValueError ("Out of range float values are not JSON compliant:
// nan"): a caller that catches pybind11::error_already_set sees that error
// unchanged, and a module may register a translation of its own for it.
class OutOfRangeFloat : public pybind11::error_already_set {};

// Gives the value to write in the place of `obj` (a new reference), or
// nullptr with an error set.
using FallbackHook = PyObject* (*)(void* context, PyObject* obj);

class ValueWriter;

// How a native-value hook writes a value as a one-member object whose member
// is text, {"key": "text"}, laid out as the writer lays out any object there.
class TaggedText {
public:
    // Writes the object up to the text's opening quote and returns the
    // buffer for the text. Key and text must be characters that JSON writes
    // as they are (printable ASCII but the quote and the backslash).
    OutputBuffer& open(std::string_view key);
    // Writes the text's closing quote and the end of the object.
    void close();

private:
    friend class ValueWriter;
    explicit TaggedText(ValueWriter& writer) : writer_(writer) {}
    ValueWriter& writer_;
};

// Tried before the fallback hook on every value without a JSON form: writes
// `obj` through `out` and returns true, or returns false having written
// nothing. Raises by throwing, as the writer does. The text must be what the
// fallback would have made of `obj`: an object of one member.
using NativeHook = bool (*)(void* context, PyObject* obj, TaggedText& out);

struct WriteOptions {
    PyObject* indent = Py_None;  // None, an int (spaces per level) or a str
    bool sort_keys = false;
    bool allow_nan = true;
    FallbackHook fallback = nullptr;
    void* fallback_context = nullptr;
    NativeHook native = nullptr;
    void* native_context = nullptr;
};

// The text as a host str. It is written into memory the thread keeps from
// one call to the next and copied once into the str made at its size.
pybind11::str write_json_str(PyObject* value, const WriteOptions& options);

// The text's UTF-8 as a host bytes object, made the same way.
pybind11::bytes write_json_bytes(PyObject* value, const WriteOptions& options);

// The text's UTF-8 in `buffer`, valid until the buffer's next use.
std::string_view write_json_into(ReusableBuffer& buffer, PyObject* value, const WriteOptions& options);

// The text's UTF-8 written to `fd` through one buffer of fixed size; a
// failed write raises OSError. On an error the file holds a prefix.
void write_json_fd(int fd, PyObject* value, const WriteOptions& options);

}  // namespace ks::json
