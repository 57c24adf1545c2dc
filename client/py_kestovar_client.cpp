/*
 * Implements the client's constructor and operations. The constructor stores the key, the base
 * URL, the time-out and a header map as instance attributes. Each operation builds one
 * ServiceRequest from a method and a path, fills a JSON body of named fields for POST, and returns
 * what send() gives back. Byte arguments (data, message) are base64-encoded before they enter a
 * body, and only decrypt turns its answer back into bytes.
 */
#include "py_kestovar_client.hpp"

#include "py_bytes.hpp"
#include "py_service_request.hpp"

namespace ks::client {

namespace {

// Shared by the three operations that send no body: each one differs only in its path.
py::object get_request(const State& state, py::handle self, const char* path) {
    return ServiceRequest(state, self, "GET", path).send();
}

}  // namespace

void client_init(const State& state, py::handle self, py::object api_key, py::object api_url, py::object timeout) {
    self.attr(state.s_api_key) = api_key;
    // rstrip removes every trailing slash, not just one: "base//" becomes "base". A path starting
    // with "/" then joins with exactly one slash between them.
    self.attr(state.s_api_url) = api_url.attr(state.s_rstrip)("/");
    self.attr(state.s_timeout) = timeout;
    // The only place the key is read for sending: a later change of `api_key`
    // does not reach the service, a change of `headers` does.
    py::dict headers;
    // The dict holds the same api_key object that was passed in, not a copy of its text.
    headers["X-API-Key"] = api_key;
    headers["Content-Type"] = "application/json";
    self.attr(state.s_headers) = headers;
}

py::object client_get_stats(const State& state, py::handle self) {
    return get_request(state, self, "/api/v1/customers/stats");
}

py::object client_get_customer_info(const State& state, py::handle self) {
    return get_request(state, self, "/api/v1/customers/me");
}

py::object client_quantum_encrypt(const State& state, py::handle self, py::object data, py::object key_id,
                                  py::object algorithm) {
    ServiceRequest request(state, self, "POST", "/api/v1/quantum/crypto/encrypt");
    // Only `data` is base64-encoded; key_id (None by default) and algorithm go into the body as
    // given.
    request.set_json_body({{"plaintext", ks::py::b64encode_arg(data)}, {"key_id", key_id}, {"algorithm", algorithm}});
    return request.send();
}

py::bytes client_quantum_decrypt(const State& state, py::handle self, py::object ciphertext, py::object key_id,
                                 py::object iv, py::object tag, py::object algorithm) {
    ServiceRequest request(state, self, "POST", "/api/v1/quantum/crypto/decrypt");
    // The ciphertext, iv and tag are sent exactly as given, not encoded, so the caller passes them
    // in the form the encrypt answer returned them.
    request.set_json_body(
        {{"ciphertext", ciphertext}, {"key_id", key_id}, {"iv", iv}, {"tag", tag}, {"algorithm", algorithm}});
    py::object answer = request.send();
    // The subscript raises if the decoded answer has no 'plaintext' entry.
    py::object plaintext = answer[state.s_plaintext];
    // The base64 text is decoded, then returned as a bytes object, matching the py::bytes return
    // type.
    return ks::py::to_bytes(ks::py::b64decode_arg(plaintext));
}

py::object client_quantum_sign(const State& state, py::handle self, py::object message, py::object key_id,
                               py::object algorithm) {
    ServiceRequest request(state, self, "POST", "/api/v1/quantum/crypto/sign");
    request.set_json_body({{"message", ks::py::b64encode_arg(message)}, {"key_id", key_id}, {"algorithm", algorithm}});
    return request.send();
}

py::object client_quantum_verify(const State& state, py::handle self, py::object message, py::object signature,
                                 py::object public_key, py::object algorithm) {
    ServiceRequest request(state, self, "POST", "/api/v1/quantum/crypto/verify");
    // Only the message is encoded here; signature and public_key are sent exactly as the sign
    // answer gave them.
    request.set_json_body({{"message", ks::py::b64encode_arg(message)},
                           {"signature", signature},
                           {"public_key", public_key},
                           {"algorithm", algorithm}});
    return request.send();
}

py::object client_quantum_key_exchange(const State& state, py::handle self, py::object peer_public_key,
                                       py::object key_bits) {
    ServiceRequest request(state, self, "POST", "/api/v1/quantum/crypto/key-exchange");
    request.set_json_body({{"peer_public_key", peer_public_key}, {"key_bits", key_bits}});
    return request.send();
}

py::object client_quantum_entropy(const State& state, py::handle self, py::object bits, py::object encoding) {
    ServiceRequest request(state, self, "POST", "/api/v1/quantum/entropy");
    request.set_json_body({{"bits", bits}, {"encoding", encoding}});
    return request.send();
}

py::object client_quantum_health(const State& state, py::handle self) {
    return get_request(state, self, "/api/v1/quantum/health");
}

}  // namespace ks::client
