// LatticeKeyPair's own members (module.cpp makes the dataclass around them).
#pragma once

#include <pybind11/pybind11.h>

#include "py_state.hpp"

namespace ks::lattice {

py::object keypair_public_key_b64(py::handle self);
py::object keypair_private_key_b64(py::handle self);
py::object keypair_repr(py::handle self);

}  // namespace ks::lattice
