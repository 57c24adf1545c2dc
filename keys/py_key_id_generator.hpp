// generate_key_id: dated random registry key identifiers.
#pragma once

#include "py_state.hpp"

namespace ks::keys {

// "<prefix>-<UTC year and month>-<16 random hex digits>", the prefix in its
// host text form, whatever it holds.
py::object generate_key_id(const State& state, py::handle prefix);

}  // namespace ks::keys
