#include "py_serializer.hpp"

#include "py_artifact.hpp"
#include "py_json_reader.hpp"
#include "py_json_writer.hpp"
#include "py_msgpack_form.hpp"
#include "py_bytes.hpp"

namespace ks::ser {

using namespace pybind11::literals;

py::object canonical_json(py::object& self, py::object& artifact, bool explicit_sort) {
    py::object to_json = self.attr(host().s_to_json);
    if (explicit_sort) return to_json(artifact, "indent"_a = py::none(), "sort_keys"_a = true);
    return to_json(artifact, "indent"_a = py::none());
}

py::bytes utf8_bytes(const py::object& text) {
    if (PyUnicode_Check(text.ptr())) {
        return py::reinterpret_steal<py::bytes>(steal_or_throw(PyUnicode_AsUTF8String(text.ptr())).release());
    }
    return text.attr("encode")("utf-8");
}

py::object apply_from_dict(PyObject* cls, py::object data) {
    if (cls == Py_None) return data;
    if (py::object from_dict = lookup_optional(cls, host().s_from_dict)) {
        return steal_or_throw(PyObject_CallOneArg(from_dict.ptr(), data.ptr()));
    }
    return data;
}

py::str to_json(py::object, py::object artifact, py::object indent, py::object sort_keys) {
    py::object data = top_level(artifact.ptr());
    return write_json(data.ptr(), indent.ptr(), sort_keys.ptr());
}

py::object from_json(py::object, py::object json_str, py::object cls) {
    py::object data;
    if (PyUnicode_Check(json_str.ptr())) {
        data = read_json(json_str.ptr());
    } else {
        // Bytes go through the host's reader, which detects their encoding.
        data = py::reinterpret_borrow<py::function>(host().json_loads)(
            json_str, "cls"_a = py::handle(host().artifact_decoder));
    }
    return apply_from_dict(cls.ptr(), std::move(data));
}

py::object to_compact(py::object self, py::object artifact) {
    if (py::object own = lookup_optional(artifact.ptr(), host().s_to_compact)) {
        return steal_or_throw(PyObject_CallNoArgs(own.ptr()));
    }
    py::bytes utf8 = utf8_bytes(canonical_json(self, artifact, /*explicit_sort=*/true));
    return ks::py::b64encode_arg(utf8, base64::Alphabet::UrlSafe, /*pad=*/false);
}

py::object from_compact(py::object self, py::object compact, py::object cls) {
    if (!cls.is_none()) {
        if (py::object own = lookup_optional(cls.ptr(), host().s_from_compact)) {
            return steal_or_throw(PyObject_CallOneArg(own.ptr(), compact.ptr()));
        }
    }
    const Py_ssize_t length = PyObject_Length(compact.ptr());
    if (length < 0) throw_pending();
    const Py_ssize_t padding = 4 - length % 4;
    py::object padded = compact;
    if (padding != 4) {
        py::object equals = steal_or_throw(PyUnicode_FromStringAndSize("===", padding));
        padded = steal_or_throw(PyNumber_Add(compact.ptr(), equals.ptr()));
    }
    const std::vector<std::uint8_t> bytes = ks::py::b64decode_arg(padded, base64::Alphabet::UrlSafe);
    py::object text = steal_or_throw(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<Py_ssize_t>(bytes.size()), "strict"));
    return self.attr(host().s_from_json)(text, cls);
}

py::bytes to_binary(py::object self, py::object artifact) {
    try {
        py::object data = top_level(artifact.ptr());
        return pack_binary(data.ptr());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    // An import failure inside the MessagePack path: the canonical JSON text.
    return utf8_bytes(canonical_json(self, artifact));
}

py::object from_binary(py::object self, py::object data, py::object cls) {
    try {
        py::object value = unpack_binary(data.ptr());
        return apply_from_dict(cls.ptr(), std::move(value));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    py::object text = data.attr("decode")("utf-8");
    return self.attr(host().s_from_json)(text, cls);
}

}  // namespace ks::ser
