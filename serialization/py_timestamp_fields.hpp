// Host timestamps to and from the fields of their text, natively for the
// kinds whose text the host's isoformat() and fromisoformat() fix: exact
// datetime.datetime values that are naive or carry a datetime.timezone.
// Anything else (subclasses, other tzinfo classes, which may override either)
// is left to the host.
#pragma once

#include <optional>

#include "json/timestamp_text.hpp"
#include "py_state.hpp"

namespace ks::serialization {

// The fields of obj.isoformat(), or nullopt when `obj` is not of those kinds.
// Both directions keep zones in the State's caches, host dicts that a const
// State fills as it uses any host object.
std::optional<ks::json::TimestampFields> timestamp_fields(const State& state, PyObject* obj);

// datetime.fromisoformat(text): natively for the texts write_timestamp makes,
// by the host for any other value, with its results and errors.
py::object timestamp_from_text(const State& state, PyObject* text);

}  // namespace ks::serialization
