// The JSON reader of the serializer, on the library's JSON reader.
//
// Its result equals the host's json.loads(text, cls=ArtifactDecoder): every
// object goes through the artifact read hook, innermost first. Malformed text
// gets the host's own JSONDecodeError (message, position); nesting beyond
// the host's recursion limit raises RecursionError, as the host's reader does.
#pragma once

#include "json/py_json_reader.hpp"
#include "py_state.hpp"

namespace ks::serialization {

// The reader's object hook that reads what ArtifactDecoder reads. `state`
// must outlive the read.
ks::json::ObjectHook artifact_read_hook(const State& state);

// `text` must be a str or a bytes object.
py::object read_json(const State& state, PyObject* text);

}  // namespace ks::serialization
