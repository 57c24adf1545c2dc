// The encrypted form: a Fernet token over the canonical JSON text, wrapped in
// one more layer of base64url.
#include <string>
#include <vector>

#include "digest.hpp"
#include "fernet.hpp"
#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_errors.hpp"
#include "py_serializer.hpp"

namespace ks::serialization {
namespace {

constexpr const char* kMissingCrypto = "cryptography package required for encryption";

py::object encryption_key_of(const State& state, py::handle self) {
    py::object key = self.attr(state.s_encryption_key);
    if (key.is_none()) ks::py::throw_host_error(PyExc_ValueError, "Encryption key not set");
    return key;
}

// The Fernet key: base64url (padded) of the SHA-256 of the encryption key.
fernet::Key derive_fernet_key(PyObject* encryption_key) {
    if (PyUnicode_Check(encryption_key)) {
        ks::py::throw_host_error(PyExc_TypeError, "Strings must be encoded before hashing");
    }
    ks::py::ByteView bytes;
    if (!ks::py::ByteView::from(encryption_key, bytes)) {
        ks::py::throw_host_error(PyExc_TypeError, "object supporting the buffer API required");
    }
    const auto digest = digest::sha256(bytes.span());
    const std::string text = base64::encode(digest, base64::Alphabet::UrlSafe, /*pad=*/true);
    return fernet::parse_key(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Runs `body`; an import failure inside it means the encrypted form cannot
// be served, and is reported as the missing capability.
template <typename Body>
auto guarded(Body&& body) {
    try {
        return body();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) throw;
        py::raise_from(e, PyExc_RuntimeError, kMissingCrypto);
        throw py::error_already_set();
    }
}

std::vector<std::uint8_t> copy_bytes(const py::bytes& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(bytes.ptr()));
    return {data, data + PyBytes_GET_SIZE(bytes.ptr())};
}

}  // namespace

py::object to_encrypted(const State& state, py::handle self, py::handle artifact) {
    py::object encryption_key = encryption_key_of(state, self);
    return guarded([&] {
        const fernet::Key key = derive_fernet_key(encryption_key.ptr());
        const std::vector<std::uint8_t> plaintext = copy_bytes(utf8_bytes(canonical_json(state, self, artifact)));
        std::string token;
        {
            py::gil_scoped_release unlocked;
            token = fernet::encrypt(key, plaintext);
        }
        const std::string text = base64::encode(
            std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()), base64::Alphabet::UrlSafe);
        return py::object(py::str(text));
    });
}

// A token that fails verification leaves fernet::decrypt as InvalidToken,
// which the module turns into ValueError.
py::object from_encrypted(const State& state, py::handle self, py::handle encrypted, py::handle cls) {
    py::object encryption_key = encryption_key_of(state, self);
    return guarded([&] {
        const fernet::Key key = derive_fernet_key(encryption_key.ptr());
        const std::vector<std::uint8_t> token = ks::py::b64decode_arg(encrypted, base64::Alphabet::UrlSafe);
        std::vector<std::uint8_t> plaintext;
        {
            py::gil_scoped_release unlocked;
            plaintext = fernet::decrypt(key, token);
        }
        py::object text = steal_or_throw(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(plaintext.data()),
                                                              static_cast<Py_ssize_t>(plaintext.size()), "strict"));
        return self.attr(state.s_from_json)(text, cls);
    });
}

}  // namespace ks::serialization
