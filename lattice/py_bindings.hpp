// Shared by the files that build the lattice module's host classes.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <string>

#include "signature_context.hpp"

namespace ks::lattice {

namespace py = pybind11;

// Names shown when the ML-DSA library is missing.
inline constexpr const char* kPackageName = "libkestovar_mldsa";
inline constexpr const char* kInstallCommand = "cmake --build build --target kestovar_mldsa";

// The mechanism names of LATTICE_ALGORITHMS, in level order, and the level
// each selects in the ML-DSA library. Callers may change the module's table,
// but only these three names are ever turned into a level.
struct Mechanism {
    const char* name;
    int level;
};
inline constexpr std::array<Mechanism, 3> kMechanisms{{{"Dilithium2", 44}, {"Dilithium3", 65}, {"Dilithium5", 87}}};

// What every class of the module reads at the time of a call.
struct ModuleRefs {
    py::object module;         // OQS_AVAILABLE and the two tables live here
    py::object default_level;  // LatticeLevel.LEVEL_65
};

// True when the module's OQS_AVAILABLE currently tests true.
bool ml_dsa_available(const ModuleRefs& refs);

// table[level] of the module's table as it is now: KeyError for a level
// that is not a key, TypeError for one that cannot be a key.
py::object lookup_level(const ModuleRefs& refs, const char* table, py::handle level);

// The library level of the mechanism that the module's LATTICE_ALGORITHMS
// names for `level`: the lookup's errors first, then TypeError for an entry
// that is not text and ValueError for text that names no mechanism.
int mldsa_level(const ModuleRefs& refs, py::handle level);

const MldsaApi& api_or_raise();

// The host type of signature contexts (the objects held in `_sig`); made on
// the first load of the module.
void make_context_type();
py::object new_context(int level);
py::object new_context(int level, py::handle secret_key);
// The host object that takes over `ctx`.
py::object wrap_context(std::unique_ptr<SignatureContext> ctx);
// The C++ context behind a host object, or nullptr for any other object.
const SignatureContext* as_context(py::handle obj);

py::object make_keypair_class(const ModuleRefs& refs, py::handle level_enum);
py::object make_signer_class(const ModuleRefs& refs, py::handle keypair_class);
py::object make_verifier_class(const ModuleRefs& refs);

}  // namespace ks::lattice
