// LatticeSigner: one ML-DSA secret key at one level, and signing with it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "py_state.hpp"

namespace ks::lattice {

void signer_init(State& state, py::handle self, py::handle private_key, py::handle level, py::handle key_id);
py::object signer_generate(State& state, py::handle cls, py::handle level, py::handle key_id);
std::string signer_generate_key_id(py::handle key_bytes);
py::object signer_public_key(State& state, py::handle self);
py::object signer_sign(State& state, py::handle self, py::handle message);
py::object signer_sign_b64(State& state, py::handle self, py::handle message);
py::object signer_export_keypair(State& state, py::handle self);

}  // namespace ks::lattice
