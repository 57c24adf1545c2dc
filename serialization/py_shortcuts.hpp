// The module-level shortcuts: each makes a fresh serializer without a key,
// of the class the module's name ArtifactSerializer holds at that call, and
// calls its operation of the same name.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

py::object to_json(const State& state, py::handle artifact, py::kwargs options);
py::object from_json(const State& state, py::handle json_str, py::handle cls);
py::object to_compact(const State& state, py::handle artifact);
py::object from_compact(const State& state, py::handle compact, py::handle cls);

}  // namespace ks::serialization
