// The OpenSSL algorithms of the serializer, fetched by name once and kept:
// a fetch takes a lock and a walk of the provider tables, which on small
// inputs costs more than the work itself.
#pragma once

#include <openssl/types.h>

#include <string_view>

namespace ks::crypto {

class Algorithms {
public:
    // Fetches every algorithm from `library` (null: OpenSSL's default
    // library context). Throws std::runtime_error naming the first algorithm
    // that is missing, having freed those fetched before it.
    explicit Algorithms(OSSL_LIB_CTX* library = nullptr);
    ~Algorithms();
    Algorithms(const Algorithms&) = delete;
    Algorithms& operator=(const Algorithms&) = delete;

    // Null once released.
    const EVP_CIPHER* aes_128_cbc() const { return aes_128_cbc_; }
    const EVP_MD* sha256() const { return sha256_; }

    // SHA-256, SHA-384 or SHA-512 for the exact names "sha256", "sha384"
    // and "sha512"; null for any other name, and once released.
    const EVP_MD* digest_named(std::string_view name) const;

    // A new HMAC-SHA256 context without a key; the caller frees it. Copied
    // from one kept with its digest set, so no call looks the digest up.
    // Throws std::logic_error once released.
    EVP_MAC_CTX* new_hmac_sha256() const;

    // Frees every algorithm now; calling it again, or destroying the object
    // afterwards, frees nothing twice.
    void release() noexcept;

private:
    EVP_CIPHER* aes_128_cbc_ = nullptr;
    EVP_MD* sha256_ = nullptr;
    EVP_MD* sha384_ = nullptr;
    EVP_MD* sha512_ = nullptr;
    EVP_MAC* hmac_ = nullptr;
    EVP_MAC_CTX* hmac_sha256_ = nullptr;
};

}  // namespace ks::crypto
