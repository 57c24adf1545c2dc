// LatticeVerifier: checking signatures against one ML-DSA public key.
#pragma once

#include <pybind11/pybind11.h>

#include "py_state.hpp"

namespace ks::lattice {

void verifier_init(State& state, py::handle self, py::handle public_key, py::handle level);
// Decodes the text to bytes, then calls cls, so the constructor's checks and errors apply.
py::object verifier_from_b64(py::handle cls, py::handle public_key_b64, py::handle level);
// Any Exception-family error answers false; KeyboardInterrupt and SystemExit pass through.
py::object verifier_verify(State& state, py::handle self, py::handle message, py::handle signature);
py::object verifier_verify_b64(State& state, py::handle self, py::handle message, py::handle signature_b64);

}  // namespace ks::lattice
