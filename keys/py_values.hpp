// Host operations on values that the module's native code shares: the truth
// test, comparisons, enumeration values and map look-ups.
#pragma once

#include <pybind11/pybind11.h>

namespace ks::keys {

namespace py = pybind11;

// The host's truth test; raises what the object's __bool__ or __len__ raises.
bool truthy(py::handle obj);

// The host's `a == b` / `a != b` / `a > b`, without the identity shortcut of
// PyObject_RichCompareBool.
bool compare(py::handle a, py::handle b, int op);

// `obj.value` when `obj` is a member of `enum_type`, else `obj` itself.
py::object member_value(py::handle obj, py::handle enum_type);

// `enum_type(value)`: the member whose value is `value`. A text is looked up
// first in `members`, the enumeration's own map from value to member; any
// other value, and a text that names no member, go to the enumeration itself
// for its answer or its error.
py::object enum_member(py::handle enum_type, py::handle members, py::handle value);

// `data.get(key, fallback)`; an exact dict is read directly.
py::object map_get(py::handle data, py::handle key, py::handle fallback);

}  // namespace ks::keys
