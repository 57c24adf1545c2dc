// The encrypted form: a Fernet token over the canonical JSON text, wrapped in
// one more layer of base64url.
#include <optional>
#include <string>
#include <vector>

#include "base64url_twice.hpp"
#include "fernet.hpp"
#include "py_bytes.hpp"
#include "py_c_api.hpp"
#include "py_canonical_text.hpp"
#include "py_crypto.hpp"
#include "py_encrypted_form.hpp"
#include "py_errors.hpp"
#include "py_long_work.hpp"

namespace ks::serialization {

using ks::py::steal_or_throw;

namespace {

constexpr const char* kMissingCrypto = "cryptography package required for encryption";

py::object encryption_key_of(const State& state, py::handle self) {
    py::object key = self.attr(state.s_encryption_key);
    if (key.is_none()) ks::py::throw_host_error(PyExc_ValueError, "Encryption key not set");
    return key;
}

// The Fernet key: the SHA-256 of the encryption key (whose base64url text
// is the key's published form).
fernet::Key derive_fernet_key(State& state, PyObject* encryption_key) {
    if (PyUnicode_Check(encryption_key)) {
        ks::py::throw_host_error(PyExc_TypeError, "Strings must be encoded before hashing");
    }
    ks::py::ByteView bytes;
    if (!ks::py::ByteView::from(encryption_key, bytes)) {
        ks::py::throw_host_error(PyExc_TypeError, "object supporting the buffer API required");
    }
    return token_contexts_of(state).lend().contexts().sha256(bytes.span());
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

// The raw token goes straight into the final text, both layers at once.
class TwiceEncodingSink final : public fernet::ByteSink {
public:
    explicit TwiceEncodingSink(char* out) : encoder_(out) {}
    void write(std::span<const std::uint8_t> bytes) override { encoder_.write(bytes); }
    char* finish() { return encoder_.finish(); }

private:
    base64url_twice::Encoder encoder_;
};

// The raw token of an encrypted form. A text in the form to_encrypted
// writes is decoded in one pass into `buffer`; anything else the lenient
// way, layer by layer, into `storage`, with each layer's own errors.
std::span<std::uint8_t> raw_token_of(py::handle encrypted, LentBuffer& buffer, std::vector<std::uint8_t>& storage) {
    if (PyUnicode_CheckExact(encrypted.ptr()) && PyUnicode_IS_COMPACT_ASCII(encrypted.ptr())) {
        const std::string_view text(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(encrypted.ptr())),
                                    static_cast<std::size_t>(PyUnicode_GET_LENGTH(encrypted.ptr())));
        std::uint8_t* room = buffer.room(base64url_twice::decoded_size_bound(text.size()));
        if (const std::optional<std::size_t> size = base64url_twice::decode(text, room)) return {room, *size};
    }
    const std::vector<std::uint8_t> token = ks::py::b64decode_arg(encrypted, base64::Alphabet::UrlSafe);
    storage = fernet::read_token_text(token);
    return storage;
}

}  // namespace

py::object serializer_to_encrypted(State& state, py::handle self, py::handle artifact) {
    py::object encryption_key = encryption_key_of(state, self);
    return guarded([&] {
        const fernet::Key key = derive_fernet_key(state, encryption_key.ptr());
        LentBuffer buffer(state);
        const CanonicalText text(state, self, artifact, /*explicit_sort=*/false, buffer);
        const std::span<const std::uint8_t> plaintext = text.bytes();
        const std::size_t size = base64url_twice::encoded_size(fernet::raw_token_size(plaintext.size()));
        py::object form = steal_or_throw(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
        char* const out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(form.ptr()));
        // The new str is not shared yet, so it can be filled without the GIL.
        fernet::ContextCache::Lease contexts = token_contexts_of(state).lend();
        char* const end = run_long_work(plaintext.size(), kTokenWorkFrom, [&] {
            TwiceEncodingSink sink(out);
            fernet::write_new_token(contexts.contexts(), key, plaintext, sink);
            return sink.finish();
        });
        if (end != out + size) throw std::logic_error("encrypted form of unexpected length");
        return form;
    });
}

// A token that fails verification leaves fernet::open_raw as InvalidToken,
// which the module turns into ValueError.
py::object serializer_from_encrypted(State& state, py::handle self, py::handle encrypted, py::handle cls) {
    py::object encryption_key = encryption_key_of(state, self);
    return guarded([&] {
        const fernet::Key key = derive_fernet_key(state, encryption_key.ptr());
        LentBuffer buffer(state);
        std::vector<std::uint8_t> storage;
        const std::span<std::uint8_t> raw_token = raw_token_of(encrypted, buffer, storage);
        const std::span<const std::uint8_t> plaintext = [&] {
            fernet::ContextCache::Lease contexts = token_contexts_of(state).lend();
            return run_long_work(raw_token.size(), kTokenWorkFrom,
                                 [&] { return fernet::open_raw(contexts.contexts(), key, raw_token); });
        }();
        return read_canonical_text(state, self, plaintext, cls);
    });
}

}  // namespace ks::serialization
