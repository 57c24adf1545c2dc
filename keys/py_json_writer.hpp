// Host values as JSON text, byte for byte as the host's json.dumps(value,
// indent=2) writes them: insertion order, ASCII only, "{}" and "[]" for empty
// containers, NaN/Infinity/-Infinity, no trailing line break.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "text_buffer.hpp"

namespace ks::keys {

// The text comes in consecutive parts of about a megabyte: a large document
// is never copied into ever larger buffers on its way to the file.
using TextParts = std::vector<TextBuffer>;

// Raises the host JSON writer's own errors: TypeError for a value or a map
// key without a JSON form, ValueError for a circular reference, RecursionError
// for nesting deeper than the host allows.
TextParts dump_indented(pybind11::handle value);

}  // namespace ks::keys
