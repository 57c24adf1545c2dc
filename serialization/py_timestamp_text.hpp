// The ISO 8601 text of a host timestamp, made natively for the common kinds:
// exact datetime.datetime values that are naive or carry a datetime.timezone.
// Anything else (subclasses, other tzinfo classes) is left to the host's own
// isoformat(), since it may be overridden.
#pragma once

#include <string>

#include "py_state.hpp"

namespace ks::ser {

// Called once at load, after the host facilities are bound.
void init_timestamp_text();

// Appends obj.isoformat() to `out` and returns true, or returns false (and
// appends nothing) when the value is not one of the kinds above.
bool append_isoformat(std::string& out, PyObject* obj);

}  // namespace ks::ser
