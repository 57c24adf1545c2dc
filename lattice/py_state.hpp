// The lattice module's State: the ML-DSA library it found, the classes its
// callables make, and the attribute names they read on every call.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <tuple>
#include <vector>

#include "mldsa_runtime.hpp"
#include "py_module_state.hpp"
#include "signature_context.hpp"

namespace ks::lattice {

namespace py = pybind11;

// A key pair that generate() has just made, offered to the constructor that
// it calls (py_signer.cpp says which constructor call takes it).
struct GeneratedKey {
    PyObject* secret;  // the bytes object that generate() made and holds for the whole call
    int level;
    std::optional<SignatureContext> context;  // empty once a constructor took it
};

using ks::py::interned;

struct State : ks::py::ModuleState<State> {
    std::optional<MldsaApi> mldsa;          // the library, when the load found it
    std::vector<GeneratedKey*> generated;  // one per generate() call under way, on any thread

    py::object default_level;  // LatticeLevel.LEVEL_65
    py::object keypair_class;  // LatticeKeyPair
    py::object context_class;  // SignatureContext, the class of `_sig`

    // Module attributes, read at the time of each call.
    const py::str s_available = interned("OQS_AVAILABLE");
    const py::str s_algorithms = interned("LATTICE_ALGORITHMS");
    const py::str s_alg_names = interned("LATTICE_ALG_NAMES");
    // Instance attributes and methods.
    const py::str s_level = interned("level");
    const py::str s_key_id = interned("key_id");
    const py::str s_private_key = interned("_private_key");
    const py::str s_public_key = interned("_public_key");
    const py::str s_sig = interned("_sig");
    const py::str s_context = interned("_context");
    const py::str s_sign = interned("sign");
    const py::str s_verify = interned("verify");
    const py::str s_generate_key_id = interned("_generate_key_id");

    auto refs() { return std::tie(default_level, keypair_class, context_class); }
};

}  // namespace ks::lattice
