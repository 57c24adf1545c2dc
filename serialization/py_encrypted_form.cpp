// The encrypted form: a Fernet token over the canonical JSON text, wrapped in
// one more layer of base64url.
#include <string>
#include <vector>

#include "digest.hpp"
#include "fernet.hpp"
#include "py_bytes.hpp"
#include "py_serializer.hpp"

namespace ks::ser {
namespace {

constexpr const char* kMissingCrypto = "cryptography package required for encryption";

PyObject* encryption_key_of(py::object& self) {
    py::object key = self.attr(host().s_encryption_key);
    if (key.is_none()) throw py::value_error("Encryption key not set");
    return key.release().ptr();
}

// The Fernet key: base64url (padded) of the SHA-256 of the encryption key.
fernet::Key derive_fernet_key(PyObject* encryption_key) {
    if (PyUnicode_Check(encryption_key)) throw py::type_error("Strings must be encoded before hashing");
    ks::py::ByteView bytes;
    if (!ks::py::ByteView::from(encryption_key, bytes)) {
        throw py::type_error("object supporting the buffer API required");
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

py::str to_encrypted(py::object self, py::object artifact) {
    py::object encryption_key = py::reinterpret_steal<py::object>(encryption_key_of(self));
    return guarded([&] {
        const fernet::Key key = derive_fernet_key(encryption_key.ptr());
        const std::vector<std::uint8_t> plaintext = copy_bytes(utf8_bytes(canonical_json(self, artifact)));
        std::string token;
        {
            py::gil_scoped_release unlocked;
            token = fernet::encrypt(key, plaintext);
        }
        const std::string text = base64::encode(
            std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()), base64::Alphabet::UrlSafe);
        return py::str(text);
    });
}

py::object from_encrypted(py::object self, py::object encrypted, py::object cls) {
    py::object encryption_key = py::reinterpret_steal<py::object>(encryption_key_of(self));
    return guarded([&] {
        const fernet::Key key = derive_fernet_key(encryption_key.ptr());
        const std::vector<std::uint8_t> token = ks::py::b64decode_arg(encrypted, base64::Alphabet::UrlSafe);
        std::vector<std::uint8_t> plaintext;
        bool valid = true;
        std::string why;
        {
            py::gil_scoped_release unlocked;
            try {
                plaintext = fernet::decrypt(key, token);
            } catch (const fernet::InvalidToken& e) {
                valid = false;
                why = e.what();
            }
        }
        if (!valid) throw py::value_error(why.empty() ? std::string("Invalid token") : why);
        py::object text = steal_or_throw(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(plaintext.data()),
                                                              static_cast<Py_ssize_t>(plaintext.size()), "strict"));
        return self.attr(host().s_from_json)(text, cls);
    });
}

}  // namespace ks::ser
