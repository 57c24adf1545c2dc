// The cipher and MAC contexts that make and open Fernet tokens, kept from one
// call to the next. Setting one up from scratch (allocating it, expanding the
// AES key, hashing the HMAC key pads) costs more than a small token itself;
// kept, a context that already holds the call's key only needs a new IV, or
// a reset of the MAC to its keyed state.
#pragma once

#include <openssl/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "crypto_algorithms.hpp"

namespace ks::fernet {

using Key = std::array<std::uint8_t, 32>;  // signing key (16) | encryption key (16)

// The contexts of one caller at a time; each is made on first use.
class TokenContexts {
public:
    explicit TokenContexts(const crypto::Algorithms& algorithms) : algorithms_(algorithms) {}
    ~TokenContexts();
    TokenContexts(const TokenContexts&) = delete;
    TokenContexts& operator=(const TokenContexts&) = delete;

    // HMAC-SHA256 under the key's signing half, with nothing signed yet.
    EVP_MAC_CTX* mac(const Key& key);

    // AES-128-CBC under the key's encryption half, started at `iv` (16 bytes).
    EVP_CIPHER_CTX* cipher(const Key& key, const std::uint8_t* iv, bool encrypting);

    // The SHA-256 digest of `data` (the Fernet key of an encryption key).
    std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

    // Lets go of the contexts without freeing them: their memory may be
    // halfway through a change made by a thread that a fork left behind.
    void abandon() noexcept;

private:
    struct Cipher {
        EVP_CIPHER_CTX* ctx = nullptr;
        bool keyed = false;  // holds the expanded key in `key`
        std::array<std::uint8_t, 16> key{};
    };
    EVP_CIPHER_CTX* start(Cipher& cipher, const std::uint8_t* key, const std::uint8_t* iv, bool encrypting);

    const crypto::Algorithms& algorithms_;
    EVP_MD_CTX* digest_ = nullptr;
    EVP_MAC_CTX* mac_ = nullptr;
    bool mac_keyed_ = false;  // holds the pads of `mac_key_`
    std::array<std::uint8_t, 16> mac_key_{};
    Cipher encrypting_;
    Cipher decrypting_;
};

// One set of kept contexts, lent to one call at a time. A call that finds
// them lent (to a thread working without the GIL, or to a call further up
// its own stack) works with a fresh set of its own. No lock: a fork can
// leave nothing held, and the child takes back a set that a thread of the
// parent had borrowed.
class ContextCache {
public:
    explicit ContextCache(const crypto::Algorithms& algorithms);
    ContextCache(const ContextCache&) = delete;
    ContextCache& operator=(const ContextCache&) = delete;

    class Lease {
    public:
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        TokenContexts& contexts() { return *contexts_; }
        // Whether this lease holds the kept contexts rather than a fresh set.
        bool kept() const { return cache_ != nullptr; }

    private:
        friend class ContextCache;
        Lease(ContextCache* cache, const crypto::Algorithms& algorithms);
        ContextCache* cache_;
        std::unique_ptr<TokenContexts> fresh_;
        TokenContexts* contexts_;
    };

    Lease lend() { return Lease(this, algorithms_); }

private:
    const crypto::Algorithms& algorithms_;
    TokenContexts kept_;
    // 0 while free; else the fork generation of the process that borrowed it.
    std::atomic<std::uint64_t> lent_in_{0};
};

}  // namespace ks::fernet
