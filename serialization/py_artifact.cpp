/*
 * Converts artifact values to and from JSON-ready values. On write, artifact_default tries
 * timestamps, byte strings, objects with `value`, record instances and objects with `to_dict`, in
 * that order, and turns the first two into one-member tagged dicts. On read, artifact_object_hook
 * and tag_member turn an object carrying the datetime or bytes tag back into a timestamp or bytes.
 * State supplies the interned names, the record test, the field-map function and the timestamp
 * settings. Failed host calls surface as py::error_already_set.
 */
#include "py_artifact.hpp"

#include <optional>
#include <string_view>

#include "base64.hpp"
#include "json/py_timestamp_fields.hpp"
#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"

namespace ks::serialization {

using ks::py::lookup_optional;
using ks::py::offers;
using ks::py::steal_or_throw;

namespace {

// PyDict_SetItem takes its own references, so the caller keeps ownership of `key` and `value`.
py::object one_member_dict(PyObject* key, PyObject* value) {
    py::object dict = steal_or_throw(PyDict_New());
    if (PyDict_SetItem(dict.ptr(), key, value) < 0) throw py::error_already_set();
    return dict;
}

// Calls the state's record test on `obj` and takes the truth of its answer; either step failing
// throws.
bool is_record(const State& state, PyObject* obj) {
    py::object answer = steal_or_throw(PyObject_CallOneArg(state.is_dataclass.ptr(), obj));
    const int truth = PyObject_IsTrue(answer.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

py::object field_map(const State& state, PyObject* record) {
    return steal_or_throw(PyObject_CallOneArg(state.asdict.ptr(), record));
}

py::object call_method(PyObject* obj, PyObject* name) {
    return steal_or_throw(PyObject_CallMethodNoArgs(obj, name));
}

// If the size check or the exact decode rejects the text, the new bytes object is dropped and the
// general decoder gives its own result or error.
py::object bytes_of_tag(PyObject* text) {
    // The form the writer makes is decoded straight into the bytes object.
    if (PyUnicode_Check(text) && PyUnicode_IS_ASCII(text)) {
        // An ASCII str stores one byte per character, so this view covers exactly its characters.
        const std::string_view chars(static_cast<const char*>(PyUnicode_DATA(text)),
                                     static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
        if (const std::optional<std::size_t> size = base64::exact_size(chars)) {
            // An uninitialised bytes object of the exact size, filled in place before anything
            // else can see it.
            py::object bytes = steal_or_throw(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(*size)));
            if (base64::decode_exact(chars, reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr())))) {
                return bytes;
            }
        }
    }
    return ks::py::to_bytes(ks::py::b64decode_arg(text));
}

}  // namespace

py::object datetime_tag(const State& state, PyObject* timestamp) {
    py::object text = call_method(timestamp, state.s_isoformat.ptr());
    return one_member_dict(state.s_datetime_tag.ptr(), text.ptr());
}

// The first matching case wins, so a timestamp that also has `value` is still tagged; an empty
// result tells the caller to refuse the object.
py::object artifact_default(const State& state, PyObject* obj) {
    if (is_datetime(state, obj)) return datetime_tag(state, obj);
    if (PyBytes_Check(obj)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj));
        // Standard padded base64: three bytes become four characters.
        const std::string text = base64::encode({data, static_cast<std::size_t>(PyBytes_GET_SIZE(obj))});
        py::object str = steal_or_throw(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        return one_member_dict(state.s_bytes_tag.ptr(), str.ptr());
    }
    if (offers(obj, state.s_value.ptr())) {
        // Read again, as a property may answer differently on each lookup.
        return steal_or_throw(PyObject_GetAttr(obj, state.s_value.ptr()));
    }
    // A record type also passes the record test, so types are kept out of the field-map path here.
    if (!PyType_Check(obj) && is_record(state, obj)) return field_map(state, obj);
    if (py::object to_dict = lookup_optional(obj, state.s_to_dict.ptr())) {
        return steal_or_throw(PyObject_CallNoArgs(to_dict.ptr()));
    }
    return {};
}

void raise_not_serializable(PyObject* obj) {
    ks::py::throw_host_error(PyExc_TypeError, py::str("Object of type {} is not JSON serializable")
                                                  .format(ks::py::class_name(obj)));
}

// Only the presence of a tag key decides; other members of a tagged object are dropped. The
// datetime tag is tried before the bytes tag.
py::object artifact_object_hook(const State& state, PyObject* obj) {
    const bool exact_dict = PyDict_CheckExact(obj);
    auto member = [&](PyObject* key) -> py::object {
        if (exact_dict) {
            PyObject* value = PyDict_GetItemWithError(obj, key);
            if (!value && PyErr_Occurred()) throw py::error_already_set();
            // A missing key borrows null, giving the empty object that means "absent".
            return py::reinterpret_borrow<py::object>(value);
        }
        // Other mappings go through their own `in` and `[]`.
        const int has = PySequence_Contains(obj, key);
        if (has < 0) throw py::error_already_set();
        if (!has) return {};
        return steal_or_throw(PyObject_GetItem(obj, key));
    };
    if (py::object text = member(state.s_datetime_tag.ptr())) {
        return ks::json::timestamp_from_text(state.timestamps, text.ptr());
    }
    if (py::object text = member(state.s_bytes_tag.ptr())) return bytes_of_tag(text.ptr());
    return py::reinterpret_borrow<py::object>(obj);
}

// Gives what the hook would give for {key: value}, without building the dict.
py::object tag_member(const State& state, PyObject* key, PyObject* value) {
    if (PyUnicode_Compare(key, state.s_datetime_tag.ptr()) == 0) {
        return ks::json::timestamp_from_text(state.timestamps, value);
    }
    if (PyUnicode_Compare(key, state.s_bytes_tag.ptr()) == 0) return bytes_of_tag(value);
    return {};
}

py::object top_level(const State& state, PyObject* artifact) {
    // Built-in values have neither `to_dict` nor record fields.
    if (PyDict_CheckExact(artifact) || PyList_CheckExact(artifact) || PyTuple_CheckExact(artifact) ||
        PyUnicode_CheckExact(artifact) || PyLong_CheckExact(artifact) || PyFloat_CheckExact(artifact) ||
        artifact == Py_None) {
        return py::reinterpret_borrow<py::object>(artifact);
    }
    if (py::object to_dict = lookup_optional(artifact, state.s_to_dict.ptr())) {
        return steal_or_throw(PyObject_CallNoArgs(to_dict.ptr()));
    }
    // A record type itself passes the record test and then fails in the
    // field-map builder, as it has no fields of its own to copy.
    if (is_record(state, artifact)) return field_map(state, artifact);
    // Anything else is left for the encoder's write hook.
    return py::reinterpret_borrow<py::object>(artifact);
}

}  // namespace ks::serialization
