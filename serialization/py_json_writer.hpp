// The JSON text form, written natively.
//
// The text equals what the host's json.dumps(value, cls=ArtifactEncoder,
// indent=indent, sort_keys=sort_keys) gives, byte for byte, and so do the
// kinds of its errors: unsupported values go through the artifact write hook,
// circular values raise ValueError, bad or unsortable keys TypeError, and
// nesting beyond the host's recursion limit, or deeper than the thread's
// stack can hold, RecursionError.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

py::str write_json(State& state, PyObject* value, PyObject* indent, PyObject* sort_keys);

}  // namespace ks::serialization
