// LatticeFallback: tells whether ML-DSA is available; signs nothing itself.
#include "py_fallback.hpp"

namespace ks::lattice {

py::object fallback_is_available(State& state) { return state.module().attr(state.s_available); }

std::string fallback_get_warning() {
    return std::string("WARNING: Using classical RSA fallback for signatures. Install ") + kPackageName +
           " for FIPS 204 compliant ML-DSA: " + kInstallCommand;
}

}  // namespace ks::lattice
