// The State of the `client` module: the host objects that its requests use,
// taken once by the load sequence.
#pragma once

#include <pybind11/pybind11.h>

#include <tuple>

#include "py_module_state.hpp"

namespace ks::client {

namespace py = pybind11;

using ks::py::interned;

struct State : ks::py::ModuleState<State> {
    // The errors of the host's own HTTP client: urllib.error's URLError and HTTPError.
    py::object url_error;
    py::object http_error;
    // An error answer's head: http.client's HTTPMessage and `responses` (the
    // reason phrases), read by email.parser's Parser.
    py::object http_message;
    py::object status_reasons;
    py::object mail_parser;
    // json's JSONDecoder and JSONDecodeError.
    py::object json_decoder;
    py::object json_decode_error;

    // The client's attributes and the other names read at every call.
    const py::str s_api_key = interned("api_key");
    const py::str s_api_url = interned("api_url");
    const py::str s_timeout = interned("timeout");
    const py::str s_headers = interned("headers");
    const py::str s_items = interned("items");
    const py::str s_rstrip = interned("rstrip");
    const py::str s_plaintext = interned("plaintext");
    const py::str s_decode = interned("decode");

    auto refs() {
        return std::tie(url_error, http_error, http_message, status_reasons, mail_parser, json_decoder,
                        json_decode_error);
    }
};

}  // namespace ks::client
