// The State of the `keys` module: the host objects it works with, its own
// classes, interned names, and whose turn it is to save each registry. Made
// by the exec step (module.cpp), freed with the module.
#pragma once

#include <pybind11/pybind11.h>

#include <tuple>

#include "py_module_state.hpp"
#include "py_save_turns.hpp"

namespace ks::keys {

namespace py = pybind11;

struct State : ks::py::ModuleState<State> {
    // datetime.datetime, its `now` and `fromisoformat`, timezone.utc, and the
    // default lifetime of a key (730 days of 24 hours).
    py::object datetime;
    py::object now_fn;
    py::object fromisoformat;
    py::object utc;
    py::object lifetime;
    // json.loads, the reader of the registry file.
    py::object json_loads;

    // The module's own types, set as exec defines them.
    py::object key_status;
    py::object key_algorithm;
    py::object signing_key;
    py::object active, rotated, expired, compromised;

    // A private marker for "no such key" in map lookups.
    py::object absent;

    // Whose turn it is to save each registry.
    SaveTurns save_turns;

    // Interned attribute and key names.
    py::str kid{"kid"}, algorithm{"algorithm"}, public_key{"public_key"}, status{"status"},
        created_at{"created_at"}, expires_at{"expires_at"}, rotated_at{"rotated_at"},
        metadata{"metadata"}, isoformat{"isoformat"}, value{"value"}, to_dict{"to_dict"},
        from_dict{"from_dict"}, is_valid_for_signing{"is_valid_for_signing"},
        is_valid_for_verification{"is_valid_for_verification"}, keys_attr{"_keys"},
        storage_path_attr{"_storage_path"}, save{"_save"}, load{"_load"}, add_key{"add_key"}, exists{"exists"},
        year{"year"}, month{"month"};
    // Member names and the text "RSA" of the JWKS-like entries.
    py::str alg{"alg"}, use{"use"}, kty{"kty"}, x5c{"x5c"}, x{"x"}, rsa{"RSA"};

    auto refs() {
        return std::tie(datetime, now_fn, fromisoformat, utc, lifetime, json_loads, key_status, key_algorithm,
                        signing_key, active, rotated, expired, compromised, absent);
    }

    // The current UTC time, zone-aware.
    py::object now() const { return now_fn(utc); }
};

}  // namespace ks::keys
