// The artifact protocol: how values that JSON cannot hold are written and how
// tagged objects are read back. Shared by every form of the serializer.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

// The JSON write hook: a timestamp or byte string becomes its tagged value,
// an object with `value` that value, a record instance its field map, an
// object with `to_dict` its map. Returns an empty object when none applies.
py::object artifact_default(const State& state, PyObject* obj);

// The base encoder's refusal, naming the type of `obj`.
[[noreturn]] void raise_not_serializable(PyObject* obj);

// The JSON read hook applied to every decoded object (any mapping).
py::object artifact_object_hook(const State& state, PyObject* obj);

// What the read hook makes of an object whose one member is `key` (a str)
// and `value`; empty when that object would stay a map.
py::object tag_member(const State& state, PyObject* key, PyObject* value);

// What the writing operations write for an artifact: its `to_dict()`, else
// a record's field map, else the artifact itself.
py::object top_level(const State& state, PyObject* artifact);

// {"$datetime": obj.isoformat()} for a timestamp.
py::object datetime_tag(const State& state, PyObject* timestamp);

}  // namespace ks::serialization
