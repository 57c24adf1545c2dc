// The JSON text form, on the library's JSON writer.
//
// The text equals what the host's json.dumps(value, cls=ArtifactEncoder,
// indent=indent, sort_keys=sort_keys) gives, byte for byte, and so do the
// kinds of its errors: unsupported values go through the artifact write hook,
// circular values raise ValueError, bad or unsortable keys TypeError, and
// nesting beyond the host's recursion limit, or deeper than the thread's
// stack can hold, RecursionError.
#pragma once

#include "json/py_json_writer.hpp"
#include "py_state.hpp"

namespace ks::serialization {

// The writer's options that write what ArtifactEncoder writes. `state` must
// outlive the write.
ks::json::WriteOptions artifact_write_options(State& state, PyObject* indent, bool sort_keys);

py::str write_json(State& state, PyObject* value, PyObject* indent, PyObject* sort_keys);

}  // namespace ks::serialization
