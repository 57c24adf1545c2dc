// The binary form: one MessagePack value, written with the C++ MessagePack
// library straight from host objects (py_msgpack_form.cpp) and read
// straight into them (py_msgpack_reader.cpp).
//
// Writing: none, booleans, integers in 64 bits, floats (64-bit), text (UTF-8),
// bytes-like objects (bin), lists and tuples (array) and maps in their own
// order (map); a timestamp becomes the map {"$datetime": isoformat}. Anything
// else is refused with TypeError "Cannot serialize <type>". Nesting is
// limited to 512 levels (ValueError), or fewer where the thread's stack runs
// short (RecursionError).
//
// Reading: maps go through the timestamp hook; map keys may be text, bytes or
// integers; extension types, truncated input, trailing bytes and nesting
// beyond 512 levels are refused with ValueError. Declared lengths are
// believed only as far as the rest of the input can hold them.
#pragma once

#include "py_state.hpp"

namespace ks::serialization {

py::bytes pack_binary(State& state, PyObject* value);
py::object unpack_binary(const State& state, PyObject* data);

}  // namespace ks::serialization
