// The ISO 8601 text of a host timestamp, made natively for the common kinds:
// exact datetime.datetime values that are naive or carry a datetime.timezone.
// Anything else (subclasses, other tzinfo classes) is left to the host's own
// isoformat(), since it may be overridden.
#pragma once

#include <string>

#include "py_state.hpp"

namespace ks::serialization {

// Appends obj.isoformat() to `out` and returns true, or returns false (and
// appends nothing) when the value is not one of the kinds above. Offsets
// are kept in the State's zone cache.
bool append_isoformat(State& state, std::string& out, PyObject* obj);

}  // namespace ks::serialization
