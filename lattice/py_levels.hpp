// LatticeLevel, the two level tables and OQS_AVAILABLE, and the look-ups the
// other classes make through them at the time of each call.
#pragma once

#include <pybind11/pybind11.h>

#include <array>

#include "py_state.hpp"

namespace ks::lattice {

// The mechanism names of LATTICE_ALGORITHMS, in level order, and the level
// each selects in the ML-DSA library. Callers may change the module's table,
// but only these three names are ever turned into a level.
struct Mechanism {
    const char* name;
    int level;
};
inline constexpr std::array<Mechanism, 3> kMechanisms{{{"Dilithium2", 44}, {"Dilithium3", 65}, {"Dilithium5", 87}}};

py::object make_level_enum();
// {LEVEL_44: texts[0], LEVEL_65: texts[1], LEVEL_87: texts[2]}
py::dict make_table(py::handle level_enum, const std::array<const char*, 3>& texts);

// True when the module's OQS_AVAILABLE currently tests true.
bool ml_dsa_available(State& state);
// The library's entry points; RuntimeError when the load found none.
const MldsaApi& api_or_raise(State& state);
// table[level] of the module's table as it is now: KeyError for a level
// that is not a key, TypeError for one that cannot be a key.
py::object lookup_level(State& state, py::handle table, py::handle level);
// The library level of the mechanism that the module's LATTICE_ALGORITHMS
// names for `level`: the lookup's errors first, then TypeError for an entry
// that is not text and ValueError for text that names no mechanism.
int mldsa_level(State& state, py::handle level);
// The `algorithm` property of the key pair, the signer and the verifier.
py::object level_algorithm(State& state, py::handle self);

}  // namespace ks::lattice
