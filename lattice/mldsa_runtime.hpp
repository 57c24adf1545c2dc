// The ML-DSA library as the lattice module finds it at load time.
//
// libkestovar_mldsa.so is looked for beside the module file. A library that
// is absent or cannot be opened leaves the module without ML-DSA; one that
// opens but lacks an entry point is a broken installation and an error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "ks_mldsa.h"

namespace ks::lattice {

struct MldsaApi {
    decltype(&ks_mldsa_sizes) sizes = nullptr;
    decltype(&ks_mldsa_keypair) keypair = nullptr;
    decltype(&ks_mldsa_sign) sign = nullptr;
    decltype(&ks_mldsa_verify) verify = nullptr;
    decltype(&ks_mldsa_public_key) public_key = nullptr;
    decltype(&ks_mldsa_strerror) strerror = nullptr;
};

inline constexpr const char* kLibraryName = "libkestovar_mldsa.so";

// Thrown when the library opens but an entry point is missing.
class IncompleteLibrary : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the library in `folder`. nullopt when it is absent or not openable.
std::optional<MldsaApi> load_mldsa(const std::string& folder);

// The folder of the shared object that contains this code.
std::string own_folder();

}  // namespace ks::lattice
