// The `client` module: KestovarClient, which reaches the Kestovar
// cryptographic service over HTTPS. The class is a plain host class (its
// base is `object`, its attributes live in the instance dict) whose methods
// are native functions; the exchange itself is in py_service_request.cpp.
#include <pybind11/pybind11.h>

#include <stdexcept>

#include "http_transfer.hpp"
#include "module_def.hpp"
#include "py_class.hpp"
#include "py_errors.hpp"
#include "py_bytes.hpp"
#include "py_service_request.hpp"

// The service's public base URL: scheme and host only.
#define KS_DEFAULT_API_URL "https://api.kestovar.com"

namespace {

namespace py = pybind11;
using ks::client::ServiceRequest;

void construct(py::handle self, py::handle api_key, py::handle api_url, py::handle timeout) {
    self.attr("api_key") = api_key;
    self.attr("api_url") = api_url.attr("rstrip")("/");
    self.attr("timeout") = timeout;
    // The only place the key is read for sending: a later change of `api_key`
    // does not reach the service, a change of `headers` does.
    py::dict headers;
    headers["X-API-Key"] = api_key;
    headers["Content-Type"] = "application/json";
    self.attr("headers") = headers;
}

// __init__ is written against the host's API directly: pybind11 reserves the
// name for its own constructors, and its argument errors would repeat every
// argument, the API key among them.
PyObject* init(PyObject*, PyObject* args, PyObject* kwargs) {
    // The bound method passes the instance first; the rest are the caller's.
    if (PyTuple_GET_SIZE(args) < 1) {
        PyErr_SetString(PyExc_TypeError, "KestovarClient.__init__() needs an instance");
        return nullptr;
    }
    PyObject* self = PyTuple_GET_ITEM(args, 0);
    const py::tuple rest = py::reinterpret_steal<py::tuple>(PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args)));
    if (!rest) return nullptr;
    static const char* keywords[] = {"api_key", "api_url", "timeout", nullptr};
    PyObject* api_key = nullptr;
    PyObject* api_url = nullptr;
    PyObject* timeout = nullptr;
    if (!PyArg_ParseTupleAndKeywords(rest.ptr(), kwargs, "O|OO:KestovarClient", const_cast<char**>(keywords),
                                     &api_key, &api_url, &timeout)) {
        return nullptr;
    }
    try {
        const py::object url = api_url ? py::reinterpret_borrow<py::object>(api_url) : py::str(KS_DEFAULT_API_URL);
        const py::object limit = timeout ? py::reinterpret_borrow<py::object>(timeout) : py::int_(30);
        construct(self, api_key, url, limit);
    } catch (...) {
        ks::py::set_host_error_from_current_exception();
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef init_def = {
    "__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&init)), METH_VARARGS | METH_KEYWORDS,
    "__init__($self, /, api_key, api_url='" KS_DEFAULT_API_URL "', timeout=30)\n--\n\n"
    "Keeps the key, the base URL without trailing '/', the time-out in seconds and the\n"
    "header map {'X-API-Key': api_key, 'Content-Type': 'application/json'}."};

py::object get_request(py::handle self, const char* path) { return ServiceRequest(self, "GET", path).send(); }

py::object quantum_encrypt(py::handle self, py::object data, py::object key_id, py::object algorithm) {
    ServiceRequest request(self, "POST", "/api/v1/quantum/crypto/encrypt");
    request.set_json_body({{"plaintext", ks::py::b64encode_arg(data)}, {"key_id", key_id}, {"algorithm", algorithm}});
    return request.send();
}

py::bytes quantum_decrypt(py::handle self, py::object ciphertext, py::object key_id, py::object iv, py::object tag,
                          py::object algorithm) {
    ServiceRequest request(self, "POST", "/api/v1/quantum/crypto/decrypt");
    request.set_json_body(
        {{"ciphertext", ciphertext}, {"key_id", key_id}, {"iv", iv}, {"tag", tag}, {"algorithm", algorithm}});
    py::object answer = request.send();
    py::object plaintext = answer[py::str("plaintext")];
    return ks::py::to_bytes(ks::py::b64decode_arg(plaintext));
}

py::object quantum_sign(py::handle self, py::object message, py::object key_id, py::object algorithm) {
    ServiceRequest request(self, "POST", "/api/v1/quantum/crypto/sign");
    request.set_json_body({{"message", ks::py::b64encode_arg(message)}, {"key_id", key_id}, {"algorithm", algorithm}});
    return request.send();
}

py::object quantum_verify(py::handle self, py::object message, py::object signature, py::object public_key,
                          py::object algorithm) {
    ServiceRequest request(self, "POST", "/api/v1/quantum/crypto/verify");
    request.set_json_body({{"message", ks::py::b64encode_arg(message)},
                           {"signature", signature},
                           {"public_key", public_key},
                           {"algorithm", algorithm}});
    return request.send();
}

py::object quantum_key_exchange(py::handle self, py::object peer_public_key, py::object key_bits) {
    ServiceRequest request(self, "POST", "/api/v1/quantum/crypto/key-exchange");
    request.set_json_body({{"peer_public_key", peer_public_key}, {"key_bits", key_bits}});
    return request.send();
}

py::object quantum_entropy(py::handle self, py::object bits, py::object encoding) {
    ServiceRequest request(self, "POST", "/api/v1/quantum/entropy");
    request.set_json_body({{"bits", bits}, {"encoding", encoding}});
    return request.send();
}

py::object make_client_class() {
    using ks::py::method;
    const auto self = py::arg("self");
    py::dict ns;
    ns["__doc__"] =
        "Client of the Kestovar cryptographic service.\n\n"
        "KestovarClient(api_key, api_url='" KS_DEFAULT_API_URL "', timeout=30)\n\n"
        "Every operation sends one HTTPS request to api_url + its path with the entries\n"
        "of `headers` and waits at most `timeout` seconds for the whole exchange.\n"
        "Errors: urllib.error.HTTPError for a status from 400 to 599, urllib.error.URLError\n"
        "for a transport failure, TimeoutError, json.JSONDecodeError for an answer that is\n"
        "not JSON.";

    ns["__init__"] = ks::py::c_method(&init_def);
    ns["get_stats"] = method(
        "get_stats", [](py::handle client) { return get_request(client, "/api/v1/customers/stats"); }, self,
        "GET /api/v1/customers/stats: the account's usage statistics.");
    ns["get_customer_info"] = method(
        "get_customer_info", [](py::handle client) { return get_request(client, "/api/v1/customers/me"); }, self,
        "GET /api/v1/customers/me: the account's details.");
    ns["quantum_encrypt"] = method(
        "quantum_encrypt", quantum_encrypt, self, py::arg("data"), py::arg("key_id") = py::none(),
        py::arg("algorithm") = "AES-256-GCM",
        "POST /api/v1/quantum/crypto/encrypt with the base64 text of `data`; returns the answer\n"
        "(ciphertext, key_id, iv, tag).");
    ns["quantum_decrypt"] = method(
        "quantum_decrypt", quantum_decrypt, self, py::arg("ciphertext"), py::arg("key_id"), py::arg("iv"),
        py::arg("tag"), py::arg("algorithm") = "AES-256-GCM",
        "POST /api/v1/quantum/crypto/decrypt; returns the bytes of the answer's base64 'plaintext'.");
    ns["quantum_sign"] = method(
        "quantum_sign", quantum_sign, self, py::arg("message"), py::arg("key_id") = py::none(),
        py::arg("algorithm") = "SHA3-512-RSA",
        "POST /api/v1/quantum/crypto/sign with the base64 text of `message`; returns the answer\n"
        "(signature, key_id, public_key).");
    ns["quantum_verify"] = method(
        "quantum_verify", quantum_verify, self, py::arg("message"), py::arg("signature"), py::arg("public_key"),
        py::arg("algorithm") = "SHA3-512-RSA",
        "POST /api/v1/quantum/crypto/verify with the base64 text of `message`; returns the answer (valid).");
    ns["quantum_key_exchange"] = method(
        "quantum_key_exchange", quantum_key_exchange, self, py::arg("peer_public_key") = py::none(),
        py::arg("key_bits") = 256,
        "POST /api/v1/quantum/crypto/key-exchange; returns the answer (session_id, public_key,\n"
        "shared_secret).");
    ns["quantum_entropy"] = method(
        "quantum_entropy", quantum_entropy, self, py::arg("bits") = 256, py::arg("encoding") = "hex",
        "POST /api/v1/quantum/entropy; returns the answer (entropy, source, qubits).");
    ns["quantum_health"] = method(
        "quantum_health", [](py::handle client) { return get_request(client, "/api/v1/quantum/health"); }, self,
        "GET /api/v1/quantum/health: the health of the service's entropy back ends.");
    return ks::py::make_class("KestovarClient", "client", ns);
}

void fill(py::module_ m) {
    try {
        ks::client::init_http_client();
    } catch (const std::runtime_error& e) {
        throw py::import_error(e.what());
    }
    m.attr("KestovarClient") = make_client_class();
}

}  // namespace

KS_MULTIPHASE_MODULE(client, "Client of the Kestovar cryptographic service over HTTPS (libcurl).", fill)
