// The native side of KeyRegistry. The registry is a plain host class whose
// instances hold `_keys` (a dict from kid to SigningKey, in registry order)
// and `_storage_path` (a Path, or None / "" for a registry kept in memory).
#pragma once

#include "host.hpp"

namespace ks::keys::registry {

void init(const Host& host, py::handle self, py::handle storage_path);

void add_key(const Host& host, py::handle self, py::handle key);
py::object get_key(const Host& host, py::handle self, py::handle kid);
py::object get_active_key(const Host& host, py::handle self, py::handle algorithm);
py::object get_verification_key(const Host& host, py::handle self, py::handle kid);
void rotate_key(const Host& host, py::handle self, py::handle old_kid, py::handle new_key);
void revoke_key(const Host& host, py::handle self, py::handle kid, py::handle reason);
py::list list_keys(const Host& host, py::handle self, py::handle status, py::handle algorithm);
int cleanup_expired(const Host& host, py::handle self);

void save(const Host& host, py::handle self);
void load(const Host& host, py::handle self);

py::dict export_jwks(const Host& host, py::handle self);

}  // namespace ks::keys::registry
