// The JSON reader of the serializer, written natively.
//
// Its result equals the host's json.loads(text, cls=ArtifactDecoder): every
// object goes through the artifact read hook, innermost first. Malformed text
// is handed to the host's reader, so the JSONDecodeError (message, position)
// is exactly the host's; nesting beyond the host's recursion limit raises
// RecursionError, as the host's reader does.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

// `text` must be a str.
py::object read_json(const State& state, PyObject* text);

}  // namespace ks::serialization
