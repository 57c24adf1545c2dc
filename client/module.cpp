// The `client` module: KestovarClient, which reaches the Kestovar
// cryptographic service over HTTPS. The class is a plain host class (its
// base is `object`, its attributes live in the instance dict) whose methods
// are the native functions of py_kestovar_client.cpp.
//
// Load sequence: set libcurl up (ImportError when it cannot be), take the
// host objects the requests use, then define the class.
#include <pybind11/pybind11.h>

#include "http_transfer.hpp"
#include "py_module_def.hpp"
#include "py_kestovar_client.hpp"
#include "py_publish.hpp"
#include "py_service_request.hpp"
#include "py_state.hpp"

namespace ks::client {
namespace {

using ks::py::arg;

// The service's public base URL: scheme and host only.
constexpr const char* kDefaultApiUrl = "https://api.kestovar.com";

// Runs once while the module loads and stores each host object in the module state, so later
// requests need no imports. json_decoder is a JSONDecoder instance made with default settings.
// status_reasons is http.client.responses, which maps status codes to reason phrases.
void take_host_objects(State& state) {
    const py::module_ urllib_error = py::module_::import("urllib.error");
    state.url_error = urllib_error.attr("URLError");
    state.http_error = urllib_error.attr("HTTPError");
    const py::module_ http_client = py::module_::import("http.client");
    state.http_message = http_client.attr("HTTPMessage");
    state.status_reasons = http_client.attr("responses");
    state.mail_parser = py::module_::import("email.parser").attr("Parser");
    const py::module_ json = py::module_::import("json");
    state.json_decoder = json.attr("JSONDecoder")();
    state.json_decode_error = json.attr("JSONDecodeError");
}

// The translations are registered before anything below can throw. HttpClientUnavailable becomes
// ImportError, while TransferError and OutOfRangeFloat are raised through their own raise
// functions.
void exec(py::module_ m, State& state) {
    state.translate<HttpClientUnavailable>(PyExc_ImportError);
    state.translate<TransferError, &raise_transfer_error>();
    state.translate<ks::json::OutOfRangeFloat, &raise_out_of_range_float>();
    // Runs before the host objects are looked up and the class is built. If libcurl cannot be set
    // up, or has no TLS, it throws and the module defines nothing.
    init_http_client();
    take_host_objects(state);

    ks::py::ClassBuilder cls(
        m, "KestovarClient",
        "Client of the Kestovar cryptographic service.\n\n"
        "Every operation sends one HTTPS request to api_url + its path with the entries\n"
        "of `headers` and waits at most `timeout` seconds for the whole exchange.\n"
        "Errors: urllib.error.HTTPError for a status from 400 to 599, urllib.error.URLError\n"
        "for a transport failure, TimeoutError, json.JSONDecodeError for an answer that is\n"
        "not JSON.");
    // In each argument list a bare name is required and arg(...) = value gives a default. The
    // names must be listed in the same order as the native function's parameters after state and
    // self. For example, quantum_encrypt's data, key_id and algorithm match
    // client_quantum_encrypt(state, self, data, key_id, algorithm). The default timeout of 30 is
    // in seconds.
    cls.init<&client_init>({"api_key", arg("api_url") = kDefaultApiUrl, arg("timeout") = 30},
                           "Keeps the key, the base URL without trailing '/', the time-out in seconds and the\n"
                           "header map {'X-API-Key': api_key, 'Content-Type': 'application/json'}.")
        .method<&client_get_stats>("get_stats", {}, "GET /api/v1/customers/stats: the account's usage statistics.")
        .method<&client_get_customer_info>("get_customer_info", {}, "GET /api/v1/customers/me: the account's details.")
        .method<&client_quantum_encrypt>(
            "quantum_encrypt", {"data", arg("key_id") = py::none(), arg("algorithm") = "AES-256-GCM"},
            "POST /api/v1/quantum/crypto/encrypt with the base64 text of `data`; returns the answer\n"
            "(ciphertext, key_id, iv, tag).")
        .method<&client_quantum_decrypt>(
            "quantum_decrypt", {"ciphertext", "key_id", "iv", "tag", arg("algorithm") = "AES-256-GCM"},
            "POST /api/v1/quantum/crypto/decrypt; returns the bytes of the answer's base64 'plaintext'.")
        .method<&client_quantum_sign>(
            "quantum_sign", {"message", arg("key_id") = py::none(), arg("algorithm") = "SHA3-512-RSA"},
            "POST /api/v1/quantum/crypto/sign with the base64 text of `message`; returns the answer\n"
            "(signature, key_id, public_key).")
        .method<&client_quantum_verify>(
            "quantum_verify", {"message", "signature", "public_key", arg("algorithm") = "SHA3-512-RSA"},
            "POST /api/v1/quantum/crypto/verify with the base64 text of `message`; returns the answer (valid).")
        .method<&client_quantum_key_exchange>(
            "quantum_key_exchange", {arg("peer_public_key") = py::none(), arg("key_bits") = 256},
            "POST /api/v1/quantum/crypto/key-exchange; returns the answer (session_id, public_key,\n"
            "shared_secret).")
        .method<&client_quantum_entropy>("quantum_entropy", {arg("bits") = 256, arg("encoding") = "hex"},
                                         "POST /api/v1/quantum/entropy; returns the answer (entropy, source, qubits).")
        .method<&client_quantum_health>("quantum_health", {},
                                        "GET /api/v1/quantum/health: the health of the service's entropy back ends.");
    // The class only becomes visible as a module attribute here, once every method has been added.
    m.attr("KestovarClient") = cls.build();
}

}  // namespace
}  // namespace ks::client

// Names the module, its per-module State type, its docstring and exec as the function run with
// that State when the module loads.
KS_MODULE(client, ks::client::State, "Client of the Kestovar cryptographic service over HTTPS (libcurl).",
          ks::client::exec)
