// LatticeSigner: holds one ML-DSA secret key at one level and signs with it.
#include <openssl/crypto.h>

#include "derived_key_id.hpp"
#include "py_bindings.hpp"
#include "py_bytes.hpp"
#include "py_class.hpp"

namespace ks::lattice {
namespace {

using ks::py::ByteView;

// The host digest's refusals, for a value it cannot hash.
ByteView digest_input(py::handle value) {
    ByteView view;
    if (ByteView::from(value, view)) return view;
    if (PyUnicode_Check(value.ptr())) throw py::type_error("Strings must be encoded before hashing");
    throw py::type_error("object supporting the buffer API required");
}

// generate() hands the key pair it just made, public key included, to the
// constructor it calls, which then has nothing to check or recompute. The
// constructor takes the pair only for the very bytes object that generate()
// made and holds for the whole call, at the level it was made for; every
// other secret key, one from a caller above all, is copied and checked.
struct GeneratedKey {
    PyObject* secret;
    int level;
    std::unique_ptr<SignatureContext> context;
};

// Per thread, and stacked: a derived constructor may call generate() again.
thread_local GeneratedKey* handed_over = nullptr;

class HandOver {
public:
    explicit HandOver(GeneratedKey& key) : previous_(handed_over) { handed_over = &key; }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
    ~HandOver() { handed_over = previous_; }

private:
    GeneratedKey* previous_;
};

py::object context_for(int level, py::handle private_key) {
    GeneratedKey* key = handed_over;
    if (key != nullptr && key->context && key->secret == private_key.ptr() && key->level == level) {
        return wrap_context(std::move(key->context));
    }
    return new_context(level, private_key);
}

py::object public_key_of_signer(const ModuleRefs& refs, py::handle self) {
    const int level = mldsa_level(refs, self.attr("level"));
    const py::object secret = self.attr("_private_key");
    const ByteView key = ByteView::require(secret, "an ML-DSA secret key");

    // The context already knows the public key of the key it was built with.
    py::object sig = py::getattr(self, "_sig", py::none());
    if (const SignatureContext* ctx = as_context(sig)) {
        const auto& held = ctx->secret_key();
        if (ctx->has_secret_key() && ctx->level() == level && held.size() == key.size() &&
            CRYPTO_memcmp(held.data(), key.data(), key.size()) == 0) {
            return ks::py::to_bytes(ctx->public_key());
        }
    }
    const SignatureContext fresh(api_or_raise(), level);
    std::vector<std::uint8_t> public_key;
    {
        py::gil_scoped_release unlocked;
        public_key = fresh.public_key_of(key.span());
    }
    return ks::py::to_bytes(public_key);
}

}  // namespace

py::object make_signer_class(const ModuleRefs& refs, py::handle keypair_class) {
    using namespace pybind11::literals;
    const py::object keypair_cls = py::reinterpret_borrow<py::object>(keypair_class);
    py::dict ns;
    ns["__doc__"] = "Signs messages with one ML-DSA secret key at one level.";

    ns["__init__"] = ks::py::method(
        "init",  // pybind11 reserves the name __init__ for its own constructors
        [refs](py::object self, py::object private_key, py::object level, py::object key_id) {
            if (!ml_dsa_available(refs)) {
                throw std::runtime_error(std::string(kPackageName) + " not installed. Install with: " +
                                         kInstallCommand);
            }
            self.attr("level") = level;
            const int given = PyObject_IsTrue(key_id.ptr());
            if (given < 0) throw py::error_already_set();
            self.attr("key_id") = given ? key_id : self.attr("_generate_key_id")(private_key);
            self.attr("_private_key") = private_key;
            self.attr("_sig") = context_for(mldsa_level(refs, level), private_key);
        },
        "self"_a, "private_key"_a, "level"_a = refs.default_level, "key_id"_a = py::none(),
        "A signer over an ML-DSA secret key; key_id defaults to the derived key identifier.");

    ns["generate"] = ks::py::classmethod(
        "generate",
        [refs](py::object cls, py::object level, py::object key_id) {
            if (!ml_dsa_available(refs)) {
                throw std::runtime_error(std::string(kPackageName) + " not installed");
            }
            const int library_level = mldsa_level(refs, level);
            const MldsaApi& api = api_or_raise();
            std::unique_ptr<SignatureContext> context;
            {
                py::gil_scoped_release unlocked;
                context = std::make_unique<SignatureContext>(SignatureContext::generate(api, library_level));
            }
            const py::bytes secret = ks::py::to_bytes(context->secret_key().span());
            GeneratedKey generated{secret.ptr(), library_level, std::move(context)};
            const HandOver hand_over(generated);
            return cls(secret, level, key_id);
        },
        "cls"_a, "level"_a = refs.default_level, "key_id"_a = py::none(),
        "A signer over a newly generated key pair.");

    ns["_generate_key_id"] = ks::py::staticmethod(
        "_generate_key_id",
        [](py::handle key_bytes) { return derived_key_id(digest_input(key_bytes).span()); }, "key_bytes"_a,
        "'ks-lattice-' and the first 16 hex digits of the SHA-256 digest of the key bytes.");

    ns["public_key"] = ks::py::readonly_property(
        "public_key", [refs](py::object self) { return public_key_of_signer(refs, self); },
        "The public key that pairs with the secret key.");

    ns["algorithm"] = ks::py::readonly_property("algorithm", [refs](py::object self) {
        return lookup_level(refs, "LATTICE_ALG_NAMES", self.attr("level"));
    }, "The algorithm identifier of the level, such as 'ML-DSA-65'.");

    ns["sign"] = ks::py::method(
        "sign", [](py::object self, py::object message) { return self.attr("_sig").attr("sign")(message); },
        "self"_a, "message"_a, "The signature of the message, as bytes.");

    ns["sign_b64"] = ks::py::method(
        "sign_b64",
        [](py::object self, py::object message) { return ks::py::b64encode_arg(self.attr("sign")(message)); },
        "self"_a, "message"_a, "The signature of the message, as base64 text.");

    ns["export_keypair"] = ks::py::method("export_keypair", [keypair_cls](py::object self) {
        py::object public_key = self.attr("public_key");
        py::object private_key = self.attr("_private_key");
        py::object level = self.attr("level");
        py::object key_id = self.attr("key_id");
        return keypair_cls("public_key"_a = public_key, "private_key"_a = private_key, "level"_a = level,
                           "key_id"_a = key_id);
    }, "self"_a, "The key material as a new LatticeKeyPair.");

    return ks::py::make_class("LatticeSigner", "lattice", ns);
}

}  // namespace ks::lattice
