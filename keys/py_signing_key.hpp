// The native side of the SigningKey record: its post-construction step, its
// validity properties and its key-record form.
#pragma once

#include <cstddef>

#include "py_state.hpp"

namespace ks::keys {

// Gives a record built without an expiry the default one: created_at + 730 days.
void signing_key_post_init(const State& state, py::handle self);

// ACTIVE and not past a set expiry (the expiry instant itself still counts).
bool signing_key_is_valid_for_signing(const State& state, py::handle self);

// Neither COMPROMISED nor EXPIRED; reads no clock.
bool signing_key_is_valid_for_verification(const State& state, py::handle self);

// The key record: eight members, enumeration members as their text, times as
// ISO text (null when unset), the record's own metadata map.
py::dict signing_key_to_dict(const State& state, py::handle self);

// A new instance of `cls` built from a key record by keyword.
py::object signing_key_from_dict(const State& state, py::handle cls, py::handle data);

// True when building a record of `cls` runs none of the host's code beyond
// the module's own: object.__new__, SigningKey's generated __init__, its
// native __post_init__ and the plain setting of attributes.
bool builds_records_natively(const State& state, py::handle cls);

// What signing_key_from_dict gives for the dict of `count` members (key, value
// pairs, borrowed), without that dict.
py::object record_from_members(const State& state, py::handle cls, PyObject* const* items, std::size_t count);

}  // namespace ks::keys
