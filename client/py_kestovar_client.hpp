// The native functions behind KestovarClient: its constructor and its nine
// operations, each of them one service request (py_service_request.hpp).
// module.cpp publishes them with their parameter lists and defaults.
#pragma once

#include <pybind11/pybind11.h>

#include "py_state.hpp"

namespace ks::client {

// Keeps `api_key`, `api_url` without its trailing "/", `timeout` and the
// header map {"X-API-Key": api_key, "Content-Type": "application/json"}.
void client_init(const State& state, py::handle self, py::object api_key, py::object api_url, py::object timeout);

py::object client_get_stats(const State& state, py::handle self);
py::object client_get_customer_info(const State& state, py::handle self);
py::object client_quantum_encrypt(const State& state, py::handle self, py::object data, py::object key_id,
                                  py::object algorithm);
py::bytes client_quantum_decrypt(const State& state, py::handle self, py::object ciphertext, py::object key_id,
                                 py::object iv, py::object tag, py::object algorithm);
py::object client_quantum_sign(const State& state, py::handle self, py::object message, py::object key_id,
                               py::object algorithm);
py::object client_quantum_verify(const State& state, py::handle self, py::object message, py::object signature,
                                 py::object public_key, py::object algorithm);
py::object client_quantum_key_exchange(const State& state, py::handle self, py::object peer_public_key,
                                       py::object key_bits);
py::object client_quantum_entropy(const State& state, py::handle self, py::object bits, py::object encoding);
py::object client_quantum_health(const State& state, py::handle self);

}  // namespace ks::client
