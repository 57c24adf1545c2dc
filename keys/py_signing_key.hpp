// The native side of the SigningKey record: its post-construction step, its
// validity properties and its key-record form.
#pragma once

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

}  // namespace ks::keys
