/*
 * Fetches one AES-128-CBC cipher, three SHA-2 digests and the HMAC algorithm from a single OpenSSL
 * library context, plus an HMAC context preset to SHA-256 that new_hmac_sha256 copies for each
 * caller. The constructor, the destructor and release all work on the same six owned pointers.
 * release frees them and then nulls them, so a later release or the destructor frees nothing
 * twice. A failed fetch during construction releases whatever was already fetched before the
 * exception leaves.
 */
#include "crypto_algorithms.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace ks::crypto {
namespace {

// Turns a null result from any fetch or allocation into std::runtime_error naming what was asked
// for, so each step in the constructor is one line.
template <class T>
T* require(T* fetched, const char* name) {
    if (fetched == nullptr) throw std::runtime_error(std::string("OpenSSL offers no ") + name);
    return fetched;
}

}  // namespace

Algorithms::Algorithms(OSSL_LIB_CTX* library) {
    try {
        aes_128_cbc_ = require(EVP_CIPHER_fetch(library, "AES-128-CBC", nullptr), "AES-128-CBC");
        sha256_ = require(EVP_MD_fetch(library, "SHA256", nullptr), "SHA-256");
        sha384_ = require(EVP_MD_fetch(library, "SHA384", nullptr), "SHA-384");
        sha512_ = require(EVP_MD_fetch(library, "SHA512", nullptr), "SHA-512");
        hmac_ = require(EVP_MAC_fetch(library, "HMAC", nullptr), "HMAC");
        hmac_sha256_ = require(EVP_MAC_CTX_new(hmac_), "HMAC context");
        // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char*. The
        // size 0 lets OpenSSL measure the string up to its terminator.
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (EVP_MAC_CTX_set_params(hmac_sha256_, params) != 1) {
            throw std::runtime_error("OpenSSL offers no HMAC-SHA256");
        }
    } catch (...) {
        // Needed because the destructor never runs for an object whose constructor threw. Pointers
        // not yet fetched are still null.
        release();
        throw;
    }
}

Algorithms::~Algorithms() { release(); }

void Algorithms::release() noexcept {
    // The kept context goes before the MAC it was made from.
    EVP_MAC_CTX_free(hmac_sha256_);
    EVP_MAC_free(hmac_);
    EVP_MD_free(sha512_);
    EVP_MD_free(sha384_);
    EVP_MD_free(sha256_);
    EVP_CIPHER_free(aes_128_cbc_);
    hmac_sha256_ = nullptr;
    hmac_ = nullptr;
    sha512_ = sha384_ = sha256_ = nullptr;
    aes_128_cbc_ = nullptr;
}

const EVP_MD* Algorithms::digest_named(std::string_view name) const {
    if (name == "sha256") return sha256_;
    if (name == "sha384") return sha384_;
    if (name == "sha512") return sha512_;
    return nullptr;
}

EVP_MAC_CTX* Algorithms::new_hmac_sha256() const {
    if (hmac_sha256_ == nullptr) throw std::logic_error("HMAC-SHA256 asked of released algorithms");
    // The copy keeps the digest setting, so callers only add a key.
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(hmac_sha256_);
    if (ctx == nullptr) throw std::runtime_error("HMAC-SHA256 set-up failed");
    return ctx;
}

}  // namespace ks::crypto
