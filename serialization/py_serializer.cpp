/*
 * Carries out the JSON, compact and binary forms of the serializer's operations. Each reading
 * passes its result through apply_from_dict, so a cls with from_dict builds the object. Compact is
 * the sorted canonical JSON text in base64url without padding, written into an ASCII str.
 * from_compact restores the padding before decoding. Binary is MessagePack. An ImportError on that
 * path falls back to canonical JSON text when writing, and to a UTF-8 decode plus self.from_json
 * when reading. The canonical text is built in the State's buffer, which LentBuffer lends to one
 * operation at a time.
 */
#include "py_serializer.hpp"

#include "json/base64_write.hpp"
#include "py_artifact.hpp"
#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_canonical_text.hpp"
#include "py_json_classes.hpp"
#include "py_json_reader.hpp"
#include "py_json_writer.hpp"
#include "py_msgpack_form.hpp"

namespace ks::serialization {

using ks::py::lookup_optional;
using ks::py::steal_or_throw;

void serializer_init(const State& state, py::handle self, py::handle encryption_key) {
    // The key is stored under the State's attribute name as given, with no check.
    if (PyObject_SetAttr(self.ptr(), state.s_encryption_key.ptr(), encryption_key.ptr()) < 0) {
        throw py::error_already_set();
    }
}

py::object apply_from_dict(const State& state, PyObject* cls, py::object data) {
    // With cls None, or with a cls that offers no from_dict, the plain data is returned unchanged.
    if (cls == Py_None) return data;
    if (py::object from_dict = lookup_optional(cls, state.s_from_dict.ptr())) {
        return steal_or_throw(PyObject_CallOneArg(from_dict.ptr(), data.ptr()));
    }
    return data;
}

py::object serializer_to_json(State& state, py::handle, py::handle artifact, py::handle indent, py::handle sort_keys) {
    py::object data = top_level(state, artifact.ptr());
    if (!writes_natively(state)) return host_dumps(state, data, indent, sort_keys);
    return write_json(state, data.ptr(), indent.ptr(), sort_keys.ptr());
}

py::object serializer_from_json(State& state, py::handle, py::handle json_str, py::handle cls) {
    py::object data;
    // Only str and bytes input can take the native reader, and only while reads_natively holds.
    if ((PyUnicode_Check(json_str.ptr()) || PyBytes_Check(json_str.ptr())) && reads_natively(state)) {
        data = read_json(state, json_str.ptr());
    } else {
        // Anything else (a bytearray, a wrong type, a decoder not as made)
        // goes to the host's reader.
        data = host_loads(state, json_str);
    }
    return apply_from_dict(state, cls.ptr(), std::move(data));
}

py::object serializer_to_compact(State& state, py::handle self, py::handle artifact) {
    // An artifact's own to_compact replaces the built-in form entirely.
    if (py::object own = lookup_optional(artifact.ptr(), state.s_to_compact.ptr())) {
        return steal_or_throw(PyObject_CallNoArgs(own.ptr()));
    }
    // The buffer is declared before the text, so it is destroyed after the text that writes into
    // it.
    LentBuffer buffer(state);
    const CanonicalText text(state, self, artifact, /*explicit_sort=*/true, buffer);
    // Written straight into the str: its length is known from the text's.
    const std::size_t size = ks::json::base64_size(text.bytes().size(), /*pad=*/false);
    // With a maximum character of 127, the str holds one byte per character, so base64 output can
    // be written straight into its data. For example, 10 text bytes give 14 unpadded characters.
    py::object compact = steal_or_throw(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
    ks::json::write_base64(text.bytes(), static_cast<char*>(PyUnicode_DATA(compact.ptr())),
                           base64::Alphabet::UrlSafe, /*pad=*/false);
    return compact;
}

py::object serializer_from_compact(State& state, py::handle self, py::handle compact, py::handle cls) {
    if (!cls.is_none()) {
        if (py::object own = lookup_optional(cls.ptr(), state.s_from_compact.ptr())) {
            return steal_or_throw(PyObject_CallOneArg(own.ptr(), compact.ptr()));
        }
    }
    const Py_ssize_t length = PyObject_Length(compact.ptr());
    if (length < 0) throw py::error_already_set();
    // For example, a length of 14 gives padding 2 and "==" is appended. A length of 12 gives 4,
    // and nothing is added.
    const Py_ssize_t padding = 4 - length % 4;
    py::object padded = py::reinterpret_borrow<py::object>(compact);
    if (padding != 4) {
        py::object equals = steal_or_throw(PyUnicode_FromStringAndSize("===", padding));
        padded = steal_or_throw(PyNumber_Add(compact.ptr(), equals.ptr()));
    }
    const std::vector<std::uint8_t> bytes = ks::py::b64decode_arg(padded, base64::Alphabet::UrlSafe);
    return read_canonical_text(state, self, bytes, cls);
}

py::object serializer_to_binary(State& state, py::handle self, py::handle artifact) {
    // Any ImportError raised while packing, wherever it comes from, selects the fallback below.
    // Other errors propagate.
    try {
        py::object data = top_level(state, artifact.ptr());
        return pack_binary(state, data.ptr());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    // An import failure inside the MessagePack path: the canonical JSON text.
    LentBuffer buffer(state);
    // Unlike compact, this text does not force sorted keys.
    const CanonicalText text(state, self, artifact, /*explicit_sort=*/false, buffer);
    return ks::py::to_bytes(text.bytes());
}

py::object serializer_from_binary(const State& state, py::handle self, py::handle data, py::handle cls) {
    try {
        py::object value = unpack_binary(state, data.ptr());
        return apply_from_dict(state, cls.ptr(), std::move(value));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    // The fallback reads through self's from_json attribute, so a serializer that replaces
    // from_json also changes this path.
    py::object text = data.attr("decode")("utf-8");
    return self.attr(state.s_from_json)(text, cls);
}

}  // namespace ks::serialization
