// The operations of ArtifactSerializer. Each takes the serializer object as
// `self` and reaches JSON text only through self.to_json / self.from_json, so
// a derived serializer that replaces those changes every form built on them.
#pragma once

#include "py_state.hpp"

namespace ks::ser {

py::str to_json(py::object self, py::object artifact, py::object indent, py::object sort_keys);
py::object from_json(py::object self, py::object json_str, py::object cls);
py::object to_compact(py::object self, py::object artifact);
py::object from_compact(py::object self, py::object compact, py::object cls);
py::bytes to_binary(py::object self, py::object artifact);
py::object from_binary(py::object self, py::object data, py::object cls);
py::str to_encrypted(py::object self, py::object artifact);
py::object from_encrypted(py::object self, py::object encrypted, py::object cls);
py::str compute_checksum(py::object self, py::object artifact, py::object algorithm);

// Helpers shared by the operations.
// self.to_json(artifact, indent=None), with sort_keys=True when `explicit_sort`.
py::object canonical_json(py::object& self, py::object& artifact, bool explicit_sort = false);
py::bytes utf8_bytes(const py::object& text);                    // text.encode("utf-8")
py::object apply_from_dict(PyObject* cls, py::object data);      // cls.from_dict(data) when offered

}  // namespace ks::ser
