// LatticeSigner: holds one ML-DSA secret key at one level and signs with it.
#include <openssl/crypto.h>

#include <optional>
#include <vector>

#include "derived_key_id.hpp"
#include "py_bytes.hpp"
#include "py_context.hpp"
#include "py_errors.hpp"
#include "py_fallback.hpp"
#include "py_levels.hpp"
#include "py_signer.hpp"
#include "py_unlocked.hpp"

namespace ks::lattice {
namespace {

using ks::py::ByteView;

// The host digest's refusals, for a value it cannot hash.
ByteView digest_input(py::handle value) {
    ByteView view;
    if (ByteView::from(value, view)) return view;
    if (PyUnicode_Check(value.ptr())) {
        ks::py::throw_host_error(PyExc_TypeError, "Strings must be encoded before hashing");
    }
    ks::py::throw_host_error(PyExc_TypeError, "object supporting the buffer API required");
}

// generate() hands the key pair it just made, public key included, to the
// constructor it calls, which then has nothing to check or recompute. The
// constructor takes the pair only for the very bytes object that generate()
// made and holds for the whole call, at the level it was made for; every
// other secret key, one from a caller above all, is copied and checked.
// The offers stay in the State while generate() runs: a derived constructor
// may call generate() again, and other threads may generate meanwhile.
class HandOver {
public:
    HandOver(State& state, GeneratedKey& key) : state_(state), key_(key) { state_.generated.push_back(&key_); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
    ~HandOver() { std::erase(state_.generated, &key_); }

private:
    State& state_;
    GeneratedKey& key_;
};

py::object context_for(State& state, int level, py::handle private_key) {
    for (GeneratedKey* key : state.generated) {
        if (key->context && key->secret == private_key.ptr() && key->level == level) {
            SignatureContext taken = std::move(*key->context);
            key->context.reset();
            return wrap_context(state, std::move(taken));
        }
    }
    return new_context(state, level, private_key);
}

}  // namespace

void signer_init(State& state, py::handle self, py::handle private_key, py::handle level, py::handle key_id) {
    if (!ml_dsa_available(state)) {
        ks::py::throw_host_error(PyExc_RuntimeError,
                                 std::string(kPackageName) + " not installed. Install with: " + kInstallCommand);
    }
    self.attr(state.s_level) = level;
    const int given = PyObject_IsTrue(key_id.ptr());
    if (given < 0) throw py::error_already_set();
    self.attr(state.s_key_id) = given ? py::reinterpret_borrow<py::object>(key_id)
                                      : self.attr(state.s_generate_key_id)(private_key);
    self.attr(state.s_private_key) = private_key;
    self.attr(state.s_sig) = context_for(state, mldsa_level(state, level), private_key);
}

py::object signer_generate(State& state, py::handle cls, py::handle level, py::handle key_id) {
    if (!ml_dsa_available(state)) {
        ks::py::throw_host_error(PyExc_RuntimeError, std::string(kPackageName) + " not installed");
    }
    const int library_level = mldsa_level(state, level);
    const MldsaApi api = api_or_raise(state);
    GeneratedKey generated{nullptr, library_level, std::nullopt};
    ks::py::run_unlocked([&] { generated.context.emplace(SignatureContext::generate(api, library_level)); });
    const py::bytes secret = ks::py::to_bytes(generated.context->secret_key().span());
    generated.secret = secret.ptr();
    const HandOver hand_over(state, generated);
    return cls(secret, level, key_id);
}

std::string signer_generate_key_id(py::handle key_bytes) { return derived_key_id(digest_input(key_bytes).span()); }

py::object signer_public_key(State& state, py::handle self) {
    const int level = mldsa_level(state, self.attr(state.s_level));
    const py::object secret = self.attr(state.s_private_key);
    const ByteView key = ByteView::require(secret, "an ML-DSA secret key");

    // The context already knows the public key of the key it was built with.
    const py::object sig = py::getattr(self, state.s_sig, py::none());
    py::object holder;
    if (const SignatureContext* ctx = as_context(state, sig, holder)) {
        const auto& held = ctx->secret_key();
        if (ctx->has_secret_key() && ctx->level() == level && held.size() == key.size() &&
            CRYPTO_memcmp(held.data(), key.data(), key.size()) == 0) {
            return ks::py::to_bytes(ctx->public_key());
        }
    }
    const SignatureContext fresh(api_or_raise(state), level);
    const std::vector<std::uint8_t> public_key = ks::py::run_unlocked([&] { return fresh.public_key_of(key.span()); });
    return ks::py::to_bytes(public_key);
}

py::object signer_sign(State& state, py::handle self, py::handle message) {
    return self.attr(state.s_sig).attr(state.s_sign)(message);
}

py::object signer_sign_b64(State& state, py::handle self, py::handle message) {
    return ks::py::b64encode_arg(self.attr(state.s_sign)(message));
}

py::object signer_export_keypair(State& state, py::handle self) {
    using namespace pybind11::literals;
    py::object public_key = self.attr("public_key");
    py::object private_key = self.attr(state.s_private_key);
    py::object level = self.attr(state.s_level);
    py::object key_id = self.attr(state.s_key_id);
    return state.keypair_class("public_key"_a = public_key, "private_key"_a = private_key, "level"_a = level,
                               "key_id"_a = key_id);
}

}  // namespace ks::lattice
