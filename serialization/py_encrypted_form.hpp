// The encrypted form of ArtifactSerializer: a Fernet token over the canonical
// JSON text (py_canonical_text.hpp), keyed by the SHA-256 of the serializer's
// key, wrapped in one more layer of base64url.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

py::object serializer_to_encrypted(State& state, py::handle self, py::handle artifact);
py::object serializer_from_encrypted(State& state, py::handle self, py::handle encrypted, py::handle cls);

}  // namespace ks::serialization
