/*
 * Opens the ML-DSA shared library at run time and fills an MldsaApi with its six entry points, and
 * finds the folder of the object holding this code so the library is looked for there. load_mldsa
 * returns nullopt when dlopen fails and throws IncompleteLibrary when any symbol is missing.
 */
#include "mldsa_runtime.hpp"

#include <dlfcn.h>

namespace ks::lattice {
namespace {

// Resolves one symbol into `slot`, or throws with the library path and symbol name, leaving `slot`
// untouched.
template <typename Fn>
void bind(void* handle, const char* name, const std::string& path, Fn& slot) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw IncompleteLibrary(path + " lacks the entry point " + name);
    }
    slot = reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::optional<MldsaApi> load_mldsa(const std::string& folder) {
    const std::string path = folder + "/" + kLibraryName;
    // RTLD_NOW makes unresolved symbols fail here, not at a later call; RTLD_LOCAL keeps the
    // library's symbols out of the global namespace.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    MldsaApi api;
    try {
        bind(handle, "ks_mldsa_sizes", path, api.sizes);
        bind(handle, "ks_mldsa_keypair", path, api.keypair);
        bind(handle, "ks_mldsa_sign", path, api.sign);
        bind(handle, "ks_mldsa_verify", path, api.verify);
        bind(handle, "ks_mldsa_public_key", path, api.public_key);
        bind(handle, "ks_mldsa_strerror", path, api.strerror);
    } catch (...) {
        // Only the bind failure path closes the handle, then rethrows the same exception.
        dlclose(handle);
        throw;
    }
    // The handle stays open for the life of the process: contexts made from
    // it may outlive any one load of the module.
    return api;
}

std::string own_folder() {
    Dl_info info{};
    // dladdr on a function of this object names the file it was loaded from.
    if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    // For "/opt/ks/lattice.so" this gives "/opt/ks"; a bare file name gives ".".
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace ks::lattice
