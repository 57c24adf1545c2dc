// The operations of ArtifactSerializer but the encrypted form and the
// checksums (py_encrypted_form.hpp, py_checksum.hpp). Each takes the
// serializer object as `self` and reaches JSON text only through
// self.to_json / self.from_json, so a derived serializer that replaces those
// changes every form built on them.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

// ArtifactSerializer(encryption_key=None): keeps the key exactly as given.
void serializer_init(const State& state, py::handle self, py::handle encryption_key);

py::object serializer_to_json(State& state, py::handle self, py::handle artifact, py::handle indent,
                              py::handle sort_keys);
py::object serializer_from_json(State& state, py::handle self, py::handle json_str, py::handle cls);
py::object serializer_to_compact(State& state, py::handle self, py::handle artifact);
py::object serializer_from_compact(State& state, py::handle self, py::handle compact, py::handle cls);
py::object serializer_to_binary(State& state, py::handle self, py::handle artifact);
py::object serializer_from_binary(const State& state, py::handle self, py::handle data, py::handle cls);

// Helpers shared by the operations.
py::object apply_from_dict(const State& state, PyObject* cls, py::object data);  // cls.from_dict(data) when offered

}  // namespace ks::serialization
