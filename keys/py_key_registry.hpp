// The native side of KeyRegistry. The registry is a plain host class whose
// instances hold `_keys` (a dict from kid to SigningKey, in registry order)
// and `_storage_path` (a Path, or None / "" for a registry kept in memory).
#pragma once

#include "py_state.hpp"
#include "registry_file.hpp"

namespace ks::keys {

void registry_init(const State& state, py::handle self, py::handle storage_path);

void registry_add_key(const State& state, py::handle self, py::handle key);
py::object registry_get_key(const State& state, py::handle self, py::handle kid);
py::object registry_get_active_key(const State& state, py::handle self, py::handle algorithm);
py::object registry_get_verification_key(const State& state, py::handle self, py::handle kid);
void registry_rotate_key(const State& state, py::handle self, py::handle old_kid, py::handle new_key);
void registry_revoke_key(const State& state, py::handle self, py::handle kid, py::handle reason);
py::list registry_list_keys(const State& state, py::handle self, py::handle status, py::handle algorithm);
int registry_cleanup_expired(const State& state, py::handle self);

void registry_save(State& state, py::handle self);
void registry_load(const State& state, py::handle self);

py::dict registry_export_jwks(const State& state, py::handle self);

// The host's OSError for a failed operation on the registry file: errno, its
// text and the path; the host picks the subclass (FileNotFoundError) from
// errno. The module's rule for FileError.
[[noreturn]] void raise_os_error(const FileError& e);

}  // namespace ks::keys
