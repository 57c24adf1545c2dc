// LatticeVerifier: checks signatures against one ML-DSA public key. Any
// ordinary error on the way answers false.
#include <vector>

#include "py_bytes.hpp"
#include "py_context.hpp"
#include "py_errors.hpp"
#include "py_fallback.hpp"
#include "py_levels.hpp"
#include "py_verifier.hpp"

namespace ks::lattice {
namespace {

// Runs `step`; an error of the Exception family becomes `false`, anything
// else (KeyboardInterrupt, SystemExit) passes through.
template <typename Step>
py::object false_on_error(Step&& step) {
    try {
        return step();
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_Exception)) return py::bool_(false);
        throw;
    } catch (const std::exception&) {
        // Native errors reach the host as Exception subclasses.
        return py::bool_(false);
    }
}

}  // namespace

void verifier_init(State& state, py::handle self, py::handle public_key, py::handle level) {
    if (!ml_dsa_available(state)) {
        ks::py::throw_host_error(PyExc_RuntimeError, std::string(kPackageName) + " not installed");
    }
    self.attr(state.s_level) = level;
    self.attr(state.s_public_key) = public_key;
    self.attr(state.s_sig) = new_context(state, mldsa_level(state, level));
}

py::object verifier_from_b64(py::handle cls, py::handle public_key_b64, py::handle level) {
    const std::vector<std::uint8_t> key = ks::py::b64decode_arg(public_key_b64);
    return cls(ks::py::to_bytes(key), level);
}

py::object verifier_verify(State& state, py::handle self, py::handle message, py::handle signature) {
    return false_on_error([&] {
        py::object sig = self.attr(state.s_sig);
        return sig.attr(state.s_verify)(message, signature, self.attr(state.s_public_key));
    });
}

py::object verifier_verify_b64(State& state, py::handle self, py::handle message, py::handle signature_b64) {
    return false_on_error([&] {
        const std::vector<std::uint8_t> signature = ks::py::b64decode_arg(signature_b64);
        return self.attr(state.s_verify)(message, ks::py::to_bytes(signature));
    });
}

}  // namespace ks::lattice
