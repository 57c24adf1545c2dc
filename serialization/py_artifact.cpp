#include "py_artifact.hpp"

#include "base64.hpp"
#include "py_bytes.hpp"

namespace ks::ser {
namespace {

py::object one_member_dict(PyObject* key, PyObject* value) {
    py::object dict = steal_or_throw(PyDict_New());
    if (PyDict_SetItem(dict.ptr(), key, value) < 0) throw_pending();
    return dict;
}

bool is_record(PyObject* obj) {
    py::object answer = steal_or_throw(PyObject_CallOneArg(host().is_dataclass, obj));
    const int truth = PyObject_IsTrue(answer.ptr());
    if (truth < 0) throw_pending();
    return truth != 0;
}

py::object field_map(PyObject* record) { return steal_or_throw(PyObject_CallOneArg(host().asdict, record)); }

py::object call_method(PyObject* obj, PyObject* name) {
    return steal_or_throw(PyObject_CallMethodNoArgs(obj, name));
}

}  // namespace

py::object datetime_tag(PyObject* timestamp) {
    py::object text = call_method(timestamp, host().s_isoformat);
    return one_member_dict(host().s_datetime_tag, text.ptr());
}

py::object artifact_default(PyObject* obj) {
    const Host& h = host();
    if (is_datetime(obj)) return datetime_tag(obj);
    if (PyBytes_Check(obj)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(obj));
        const std::string text = base64::encode({data, static_cast<std::size_t>(PyBytes_GET_SIZE(obj))});
        py::object str = steal_or_throw(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        return one_member_dict(h.s_bytes_tag, str.ptr());
    }
    if (offers(obj, h.s_value)) {
        // Read again, as a property may answer differently on each lookup.
        return steal_or_throw(PyObject_GetAttr(obj, h.s_value));
    }
    if (!PyType_Check(obj) && is_record(obj)) return field_map(obj);
    if (py::object to_dict = lookup_optional(obj, h.s_to_dict)) {
        return steal_or_throw(PyObject_CallNoArgs(to_dict.ptr()));
    }
    return {};
}

void raise_not_serializable(PyObject* obj) {
    py::object cls = steal_or_throw(PyObject_GetAttrString(obj, "__class__"));
    py::object name = steal_or_throw(PyObject_GetAttrString(cls.ptr(), "__name__"));
    PyErr_Format(PyExc_TypeError, "Object of type %S is not JSON serializable", name.ptr());
    throw_pending();
}

py::object artifact_object_hook(PyObject* obj) {
    const Host& h = host();
    const bool exact_dict = PyDict_CheckExact(obj);
    auto member = [&](PyObject* key) -> py::object {
        if (exact_dict) {
            PyObject* value = PyDict_GetItemWithError(obj, key);
            if (!value && PyErr_Occurred()) throw_pending();
            return py::reinterpret_borrow<py::object>(value);
        }
        const int has = PySequence_Contains(obj, key);
        if (has < 0) throw_pending();
        if (!has) return {};
        return steal_or_throw(PyObject_GetItem(obj, key));
    };
    if (py::object text = member(h.s_datetime_tag)) {
        return steal_or_throw(PyObject_CallOneArg(h.fromisoformat, text.ptr()));
    }
    if (py::object text = member(h.s_bytes_tag)) {
        return ks::py::to_bytes(ks::py::b64decode_arg(text));
    }
    return py::reinterpret_borrow<py::object>(obj);
}

py::object top_level(PyObject* artifact) {
    // Built-in values have neither `to_dict` nor record fields.
    if (PyDict_CheckExact(artifact) || PyList_CheckExact(artifact) || PyTuple_CheckExact(artifact) ||
        PyUnicode_CheckExact(artifact) || PyLong_CheckExact(artifact) || PyFloat_CheckExact(artifact) ||
        artifact == Py_None) {
        return py::reinterpret_borrow<py::object>(artifact);
    }
    if (py::object to_dict = lookup_optional(artifact, host().s_to_dict)) {
        return steal_or_throw(PyObject_CallNoArgs(to_dict.ptr()));
    }
    // A record type itself passes the record test and then fails in the
    // field-map builder, as it has no fields of its own to copy.
    if (is_record(artifact)) return field_map(artifact);
    return py::reinterpret_borrow<py::object>(artifact);
}

}  // namespace ks::ser
