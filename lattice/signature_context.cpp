/*
 * Wraps the ML-DSA library's entry points for one level. Each constructor first asks the library
 * for that level's sizes, and every buffer later handed to it is sized from them. An outside
 * secret key is length-checked and copied once into SecretBytes, and its public key is derived
 * from that copy; generate instead fills both keys in one keypair call. Library error codes become
 * exceptions through fail, or BadKey for a malformed key.
 */
#include "signature_context.hpp"

namespace ks::lattice {
namespace {

std::string name_of(int level) { return "ML-DSA-" + std::to_string(level); }

// Never returns: KS_MLDSA_ERR_LEVEL becomes UnknownLevel and every other code becomes
// runtime_error, both carrying the level name and the library's own message.
[[noreturn]] void fail(const MldsaApi& api, int level, int code) {
    const std::string what = name_of(level) + ": " + api.strerror(code);
    if (code == KS_MLDSA_ERR_LEVEL) throw UnknownLevel(what);
    throw std::runtime_error(what);
}

}  // namespace

SignatureContext::SignatureContext(const MldsaApi& api, int level) : api_(api), level_(level) {
    const int rc = api.sizes(level_, &sizes_);
    if (rc != KS_MLDSA_OK) fail(api, level_, rc);
}

// Delegating first sets sizes_, so copy_secret_key can check the length, and an unknown level
// throws before the key is read.
SignatureContext::SignatureContext(const MldsaApi& api, int level, std::span<const std::uint8_t> secret_key)
    : SignatureContext(api, level) {
    // The caller's buffer may change while we work: read it once, then
    // check and keep that one copy.
    secret_key_ = copy_secret_key(secret_key);
    public_key_ = derive_public_key(secret_key_);
    has_key_ = true;
}

SignatureContext SignatureContext::generate(const MldsaApi& api, int level) {
    SignatureContext ctx(api, level);
    ctx.public_key_.resize(ctx.sizes_.public_key_bytes);
    ctx.secret_key_ = SecretBytes(ctx.sizes_.secret_key_bytes);
    const int rc = api.keypair(level, ctx.public_key_.data(), ctx.public_key_.size(), ctx.secret_key_.data(),
                               ctx.secret_key_.size());
    if (rc != KS_MLDSA_OK) fail(api, level, rc);
    // Set only after keypair succeeds; if it fails, the context is destroyed and its SecretBytes
    // wipes the partly written key.
    ctx.has_key_ = true;
    return ctx;
}

std::vector<std::uint8_t> SignatureContext::sign(std::span<const std::uint8_t> message) const {
    if (!has_key_) {
        throw std::logic_error(name_of(level_) + ": this context holds no secret key");
    }
    std::vector<std::uint8_t> signature(sizes_.signature_bytes);
    std::size_t written = 0;
    const int rc = api_.sign(level_, signature.data(), signature.size(), &written, message.data(),
                              message.size(), secret_key_.data(), secret_key_.size());
    if (rc != KS_MLDSA_OK) fail(api_, level_, rc);
    // The library reports how many bytes it wrote, and the vector is cut to that count.
    signature.resize(written);
    return signature;
}

bool SignatureContext::verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                              std::span<const std::uint8_t> public_key) const {
    // Wrong lengths answer false without calling the library, so only well-sized input reaches it.
    if (signature.size() != sizes_.signature_bytes || public_key.size() != sizes_.public_key_bytes) return false;
    // The library reads the public key twice and some signature bytes more
    // than once (checks, then use): give it copies that cannot change under
    // it. Both are a few KiB; the message is read once and is not copied.
    const std::vector<std::uint8_t> sig(signature.begin(), signature.end());
    const std::vector<std::uint8_t> pk(public_key.begin(), public_key.end());
    const int rc = api_.verify(level_, sig.data(), sig.size(), message.data(), message.size(), pk.data(),
                                pk.size());
    // Negative codes are errors and throw; any other code than KS_MLDSA_OK is a rejected
    // signature.
    if (rc < 0) fail(api_, level_, rc);
    return rc == KS_MLDSA_OK;
}

std::vector<std::uint8_t> SignatureContext::public_key_of(std::span<const std::uint8_t> secret_key) const {
    return derive_public_key(copy_secret_key(secret_key));
}

SecretBytes SignatureContext::copy_secret_key(std::span<const std::uint8_t> secret_key) const {
    // Length first, so a huge value is refused before it is copied.
    if (secret_key.size() != sizes_.secret_key_bytes) {
        throw BadKey("an " + name_of(level_) + " secret key is " + std::to_string(sizes_.secret_key_bytes) +
                     " bytes long, not " + std::to_string(secret_key.size()));
    }
    return SecretBytes(secret_key);
}

std::vector<std::uint8_t> SignatureContext::derive_public_key(const SecretBytes& secret_key) const {
    std::vector<std::uint8_t> public_key(sizes_.public_key_bytes);
    const int rc = api_.public_key(level_, public_key.data(), public_key.size(), secret_key.data(),
                                    secret_key.size());
    // This code gets BadKey, an invalid_argument, rather than fail's runtime_error, so it is
    // reported like a key of the wrong length.
    if (rc == KS_MLDSA_ERR_SECRET_KEY) {
        throw BadKey("malformed " + name_of(level_) + " secret key: it is not a key that key generation can produce");
    }
    if (rc != KS_MLDSA_OK) fail(api_, level_, rc);
    return public_key;
}

}  // namespace ks::lattice
