// SignatureContext, the class of `_sig`: the only maker of native signature
// contexts for the host.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "py_state.hpp"
#include "signature_context.hpp"

namespace ks::lattice {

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

}  // namespace ks::lattice
