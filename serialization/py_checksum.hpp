// ArtifactSerializer.compute_checksum: a SHA-2 digest of the canonical JSON
// text (py_canonical_text.hpp), in hex.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

py::object serializer_compute_checksum(State& state, py::handle self, py::handle artifact, py::handle algorithm);

}  // namespace ks::serialization
