// Decoding an answer's body as JSON, with the library's JSON reader.
#pragma once

#include <pybind11/pybind11.h>

#include "json/py_json_reader.hpp"
#include "py_state.hpp"
#include "received_body.hpp"

namespace ks::client {

// As json.loads reads bytes: UTF-8 with or without its BOM, UTF-16 or
// UTF-32, told by the first bytes; an answer that is not JSON raises the
// host's own json.JSONDecodeError. UTF-8 is read from the received bytes in
// place; UTF-16 and UTF-32 are decoded into text first, and the bytes given
// back before the text is read. Either way a large answer is held at most
// twice at any time (bytes and value; bytes and text, then text and value).
// Bytes that are not text in their encoding throw ks::json::UndecodableJson,
// for raise_undecodable_answer.
py::object decode_json_answer(const State& state, ReceivedBody& body);

// The module's rule for an answer that is not text in its encoding:
// json.JSONDecodeError "Invalid text encoding" at the first bad byte, the
// bytes shown as UTF-8 with replacement characters, caused by the host's
// UnicodeDecodeError.
[[noreturn]] void raise_undecodable_answer(const ks::json::UndecodableJson& error, const State& state);

}  // namespace ks::client
