// Decoding an answer's body as JSON, with the library's JSON reader.
#pragma once

#include <pybind11/pybind11.h>

#include "py_state.hpp"
#include "received_body.hpp"

namespace ks::client {

// As json.loads reads bytes: UTF-8 with or without its BOM, UTF-16 or
// UTF-32, told by the first bytes; an answer that is not JSON raises the
// host's own json.JSONDecodeError. The text is decoded straight from the
// received bytes, which are given back before the text is read, so a large
// answer is held at most twice at any time (bytes and text, then text and
// value), whether it is JSON or not. Bytes that are not text in their
// encoding raise json.JSONDecodeError "Invalid text encoding" at the first
// bad byte, caused by the host's UnicodeDecodeError.
py::object decode_json_answer(const State& state, ReceivedBody& body);

}  // namespace ks::client
