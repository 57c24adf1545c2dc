// The classes through which the serializer reaches the host's JSON text
// functions: json.dumps(..., cls=ArtifactEncoder) and json.loads(...,
// cls=ArtifactDecoder), the names looked up in the module at each call.
//
// While a name holds the module's own class, unchanged, the native writer
// or reader stands in for the host's call; a class put in its place, or a
// member of the class replaced (on it or on its JSON base), is called
// exactly as the host calls it.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

// Whether json.dumps(value, cls=ArtifactEncoder, indent=..., sort_keys=...)
// would run the module's own encoder as it was made.
bool writes_natively(State& state);

// Whether json.loads(text, cls=ArtifactDecoder) would run the module's own
// decoder as it was made.
bool reads_natively(State& state);

// The host's calls, with the class the module's name holds now.
py::object host_dumps(const State& state, py::handle value, py::handle indent, py::handle sort_keys);
py::object host_loads(const State& state, py::handle text);

}  // namespace ks::serialization
