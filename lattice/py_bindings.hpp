// Shared by the files that build the lattice module's host classes.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "signature_context.hpp"

namespace ks::lattice {

namespace py = pybind11;

// Names shown when the ML-DSA library is missing.
inline constexpr const char* kPackageName = "libkestovar_mldsa";
inline constexpr const char* kInstallCommand = "cmake --build build --target kestovar_mldsa";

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

// The canonical mechanism for a table entry: TypeError for a value that is
// not text, ValueError for text that names no mechanism.
const char* mechanism_of(py::handle name);

const MldsaApi& api_or_raise();

// The host type of signature contexts (the objects held in `_sig`); made on
// the first load of the module.
void make_context_type();
py::object new_context(const char* mechanism);
py::object new_context(const char* mechanism, py::handle secret_key);
// The C++ context behind a host object, or nullptr for any other object.
const SignatureContext* as_context(py::handle obj);

py::object make_keypair_class(const ModuleRefs& refs, py::handle level_enum);
py::object make_signer_class(const ModuleRefs& refs, py::handle keypair_class);
py::object make_verifier_class(const ModuleRefs& refs);

}  // namespace ks::lattice
