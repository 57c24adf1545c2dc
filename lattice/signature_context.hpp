// One ML-DSA level, with or without a secret key: what a signer or a
// verifier signs and verifies through. Plain C++; errors are exceptions.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "mldsa_runtime.hpp"
#include "secret_bytes.hpp"

namespace ks::lattice {

// A level the library does not offer.
class UnknownLevel : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A key of the wrong length, or a secret key that fails its checks.
class BadKey : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class SignatureContext {
public:
    // A context without a key: it verifies and computes public keys.
    SignatureContext(const MldsaApi& api, int level);
    // A context that signs with a copy of `secret_key`. The copy is checked
    // here (length, then its consistency), so a context never signs with a
    // malformed key; its public key is computed on the way.
    SignatureContext(const MldsaApi& api, int level, std::span<const std::uint8_t> secret_key);
    // A context over a newly generated key pair. Key generation yields the
    // public key with the secret key, so there is nothing to check or
    // recompute.
    static SignatureContext generate(const MldsaApi& api, int level);

    // 44, 65 or 87.
    int level() const { return level_; }
    const ks_mldsa_sizes_t& sizes() const { return sizes_; }
    bool has_secret_key() const { return has_key_; }
    const SecretBytes& secret_key() const { return secret_key_; }
    const std::vector<std::uint8_t>& public_key() const { return public_key_; }

    std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;
    // False for any signature or public key of the wrong length.
    bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                std::span<const std::uint8_t> public_key) const;
    // The public key that pairs with `secret_key` at this level,
    // computed from one copy of it.
    std::vector<std::uint8_t> public_key_of(std::span<const std::uint8_t> secret_key) const;

private:
    SecretBytes copy_secret_key(std::span<const std::uint8_t> secret_key) const;
    std::vector<std::uint8_t> derive_public_key(const SecretBytes& secret_key) const;

    MldsaApi api_;  // a copy: a context may outlive the module that made it
    int level_;
    ks_mldsa_sizes_t sizes_{};
    bool has_key_ = false;
    SecretBytes secret_key_;
    std::vector<std::uint8_t> public_key_;
};

}  // namespace ks::lattice
