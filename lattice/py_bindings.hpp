// The native callables that module.cpp publishes, and the helpers that the
// files behind them share. Each takes the module's State first.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <string>

#include "py_state.hpp"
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

// --- py_levels.cpp: the level enumeration, the tables and the flag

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

// --- py_context.cpp: SignatureContext, the class of `_sig`

// The base of SignatureContext: neither it nor any class derived from it
// can be instantiated by host code.
py::object make_native_only_base();
// A new SignatureContext that owns `ctx`.
py::object wrap_context(State& state, SignatureContext&& ctx);
// A context without a key, and one that checks and keeps a copy of `secret_key`.
py::object new_context(State& state, int level);
py::object new_context(State& state, int level, py::handle secret_key);
// The native context of `obj` when it is a SignatureContext, else nullptr.
// `holder` keeps the context alive while it is used.
const SignatureContext* as_context(State& state, py::handle obj, py::object& holder);

std::string context_mechanism(State& state, py::handle self);
py::object context_sign(State& state, py::handle self, py::handle message);
bool context_verify(State& state, py::handle self, py::handle message, py::handle signature,
                    py::handle public_key);
std::string context_repr(State& state, py::handle self);

// --- py_keypair.cpp: LatticeKeyPair

py::object keypair_public_key_b64(py::handle self);
py::object keypair_private_key_b64(py::handle self);
py::object keypair_repr(py::handle self);

// --- py_signer.cpp: LatticeSigner

void signer_init(State& state, py::handle self, py::handle private_key, py::handle level, py::handle key_id);
py::object signer_generate(State& state, py::handle cls, py::handle level, py::handle key_id);
std::string signer_generate_key_id(py::handle key_bytes);
py::object signer_public_key(State& state, py::handle self);
py::object signer_sign(State& state, py::handle self, py::handle message);
py::object signer_sign_b64(State& state, py::handle self, py::handle message);
py::object signer_export_keypair(State& state, py::handle self);

// --- py_verifier.cpp: LatticeVerifier

void verifier_init(State& state, py::handle self, py::handle public_key, py::handle level);
py::object verifier_from_b64(py::handle cls, py::handle public_key_b64, py::handle level);
py::object verifier_verify(State& state, py::handle self, py::handle message, py::handle signature);
py::object verifier_verify_b64(State& state, py::handle self, py::handle message, py::handle signature_b64);

// --- py_fallback.cpp: LatticeFallback

py::object fallback_is_available(State& state);
std::string fallback_warning();

}  // namespace ks::lattice
