// The State of the `keys` module: the host objects it works with, its own
// classes, interned names, and whose turn it is to save each registry. Made
// by the exec step (module.cpp), freed with the module.
#pragma once

#include <pybind11/pybind11.h>

#include <tuple>

#include "json/py_timestamp_fields.hpp"
#include "py_module_state.hpp"
#include "py_save_turns.hpp"

namespace ks::keys {

namespace py = pybind11;

using ks::py::interned;

struct State : ks::py::ModuleState<State> {
    // datetime.datetime (in `timestamps`, which reads the key records'
    // times), its `now`, timezone.utc, and the default lifetime of a key
    // (730 days of 24 hours).
    ks::json::TimestampHost timestamps;
    py::object now_fn;
    py::object utc;
    py::object lifetime;

    // The module's own types, set as exec defines them.
    py::object key_status;
    py::object key_algorithm;
    py::object signing_key;
    py::object active, rotated, expired, compromised;
    // Each enumeration's map from value to member, its own first look-up.
    py::object status_members, algorithm_members;
    // What SigningKey was made with: its generated __init__ and the native
    // functions behind its __post_init__ and from_dict, to tell when any was
    // replaced.
    py::object generated_init;
    py::object native_post_init;
    py::object native_from_dict;
    // The names of SigningKey's fields in order, for a call by keyword.
    py::tuple field_names;

    // A private marker for "no such key" in map lookups.
    py::object absent;

    // Whose turn it is to save each registry.
    SaveTurns save_turns;

    // Interned attribute and key names: look-ups with them compare by identity.
    const py::str s_kid = interned("kid");
    const py::str s_algorithm = interned("algorithm");
    const py::str s_public_key = interned("public_key");
    const py::str s_status = interned("status");
    const py::str s_created_at = interned("created_at");
    const py::str s_expires_at = interned("expires_at");
    const py::str s_rotated_at = interned("rotated_at");
    const py::str s_metadata = interned("metadata");
    const py::str s_isoformat = interned("isoformat");
    const py::str s_to_dict = interned("to_dict");
    const py::str s_from_dict = interned("from_dict");
    const py::str s_is_valid_for_signing = interned("is_valid_for_signing");
    const py::str s_is_valid_for_verification = interned("is_valid_for_verification");
    const py::str s_keys = interned("_keys");
    const py::str s_storage_path = interned("_storage_path");
    const py::str s_save = interned("_save");
    const py::str s_load = interned("_load");
    const py::str s_add_key = interned("add_key");
    const py::str s_exists = interned("exists");
    const py::str s_year = interned("year");
    const py::str s_month = interned("month");
    const py::str s_init = interned("__init__");
    const py::str s_post_init = interned("__post_init__");
    // Member names and the text "RSA" of the JWKS-like entries.
    const py::str s_alg = interned("alg");
    const py::str s_use = interned("use");
    const py::str s_kty = interned("kty");
    const py::str s_x5c = interned("x5c");
    const py::str s_x = interned("x");
    const py::str s_rsa = interned("RSA");

    auto refs() {
        return std::tuple_cat(std::tie(now_fn, utc, lifetime, key_status, key_algorithm, signing_key,
                                       active, rotated, expired, compromised, status_members, algorithm_members,
                                       generated_init, native_post_init, native_from_dict, field_names, absent),
                              timestamps.refs());
    }

    // The current UTC time, zone-aware.
    py::object now() const { return now_fn(utc); }
};

}  // namespace ks::keys
