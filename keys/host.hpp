// The host objects the `keys` module works with, gathered once per load.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "py_save_turns.hpp"

namespace ks::keys {

namespace py = pybind11;

struct Host {
    // datetime.datetime, its `now` and `fromisoformat`, timezone.utc, and the
    // default lifetime of a key (730 days of 24 hours).
    py::object datetime;
    py::object now_fn;
    py::object fromisoformat;
    py::object utc;
    py::object lifetime;

    // The module's own types, filled in as the module body defines them.
    py::object key_status;
    py::object key_algorithm;
    py::object signing_key;
    py::object active, rotated, expired, compromised;

    // Whose turn it is to save each registry.
    std::shared_ptr<SaveTurns> save_turns = std::make_shared<SaveTurns>();

    // A private marker for "no such key" in map lookups.
    py::object absent = py::reinterpret_steal<py::object>(PyObject_CallNoArgs(
        reinterpret_cast<PyObject*>(&PyBaseObject_Type)));

    // Interned attribute and key names.
    py::str kid{"kid"}, algorithm{"algorithm"}, public_key{"public_key"}, status{"status"},
        created_at{"created_at"}, expires_at{"expires_at"}, rotated_at{"rotated_at"},
        metadata{"metadata"}, isoformat{"isoformat"}, value{"value"}, to_dict{"to_dict"},
        from_dict{"from_dict"}, is_valid_for_signing{"is_valid_for_signing"},
        is_valid_for_verification{"is_valid_for_verification"}, keys_attr{"_keys"},
        storage_path_attr{"_storage_path"}, save{"_save"}, load{"_load"}, add_key{"add_key"};

    static std::shared_ptr<Host> import();

    // The current UTC time, zone-aware.
    py::object now() const { return now_fn(utc); }
};

using HostRef = std::shared_ptr<const Host>;

// The host's truth test; raises what the object's __bool__ or __len__ raises.
bool truthy(py::handle obj);

// The host's `a == b` / `a != b` / `a > b`, without the identity shortcut of
// PyObject_RichCompareBool.
bool compare(py::handle a, py::handle b, int op);

// `obj.value` when `obj` is a member of `enum_type`, else `obj` itself.
py::object member_value(py::handle obj, py::handle enum_type);

// `data.get(key, fallback)`; an exact dict is read directly.
py::object map_get(py::handle data, py::handle key, py::handle fallback);

}  // namespace ks::keys
