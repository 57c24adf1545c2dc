// The native side of KeyRegistry. The registry is a plain host class whose
// instances hold `_keys` (a dict from kid to SigningKey, in registry order)
// and `_storage_path` (a Path, or None / "" for a registry kept in memory).
#pragma once

#include "py_state.hpp"
#include "registry_file.hpp"

namespace ks::keys::registry {

void init(const State& state, py::handle self, py::handle storage_path);

void add_key(const State& state, py::handle self, py::handle key);
py::object get_key(const State& state, py::handle self, py::handle kid);
py::object get_active_key(const State& state, py::handle self, py::handle algorithm);
py::object get_verification_key(const State& state, py::handle self, py::handle kid);
void rotate_key(const State& state, py::handle self, py::handle old_kid, py::handle new_key);
void revoke_key(const State& state, py::handle self, py::handle kid, py::handle reason);
py::list list_keys(const State& state, py::handle self, py::handle status, py::handle algorithm);
int cleanup_expired(const State& state, py::handle self);

void save(State& state, py::handle self);
void load(const State& state, py::handle self);

py::dict export_jwks(const State& state, py::handle self);

// The host's OSError for a failed operation on the registry file: errno, its
// text and the path; the host picks the subclass (FileNotFoundError) from
// errno. The module's rule for FileError.
[[noreturn]] void raise_os_error(const FileError& e);

}  // namespace ks::keys::registry
