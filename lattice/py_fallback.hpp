// LatticeFallback, and the names it gives for the ML-DSA library that the
// other classes ask for when it is missing.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "py_state.hpp"

namespace ks::lattice {

// Names shown when the ML-DSA library is missing.
inline constexpr const char* kPackageName = "libkestovar_mldsa";
inline constexpr const char* kInstallCommand = "cmake --build build --target kestovar_mldsa";

py::object fallback_is_available(State& state);
std::string fallback_get_warning();

}  // namespace ks::lattice
