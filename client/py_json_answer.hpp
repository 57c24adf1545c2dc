// Decoding an answer's body as JSON.
#pragma once

#include <pybind11/pybind11.h>

#include "py_state.hpp"
#include "received_body.hpp"

namespace ks::client {

// As json.loads reads bytes: UTF-8, UTF-16 or UTF-32, told by the first
// bytes. The text is decoded straight from the received bytes, which are
// given back before the text is parsed, so a large answer is held at most
// twice at any time (bytes and text, then text and value). Bytes that are not
// text in that encoding raise json.JSONDecodeError, as any other answer that
// is not JSON.
py::object decode_json_answer(const State& state, ReceivedBody& body);

}  // namespace ks::client
