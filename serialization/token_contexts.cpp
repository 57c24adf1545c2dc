/*
 * Keeps OpenSSL HMAC, AES and digest contexts keyed across calls, and lends one kept set at a time
 * through ContextCache. mac and cipher compare the call's key half with the copy last used and,
 * when equal, only reset the context instead of rekeying it. A Lease claims the kept set by
 * swapping the cache's lent_in_ from another value to the current fork generation, or else makes a
 * fresh set for its own lifetime. A fork handler bumps the generation in the child, so a set
 * borrowed in the parent is claimed there and its contexts abandoned rather than used or freed.
 */
#include "token_contexts.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

namespace ks::fernet {
namespace {

// The Fernet key is 32 bytes: the first 16 sign, the last 16 encrypt.
constexpr std::size_t kHalfKey = 16;

const std::uint8_t* signing_key(const Key& key) { return key.data(); }
const std::uint8_t* encryption_key(const Key& key) { return key.data() + kHalfKey; }

// A constant-time comparison, so the time taken does not show how many key bytes match.
bool same_half(const std::array<std::uint8_t, kHalfKey>& held, const std::uint8_t* key) {
    return CRYPTO_memcmp(held.data(), key, kHalfKey) == 0;
}

// Counts the forks this process descends from, so that a lease taken before
// a fork reads as stale in the child, where the thread holding it is gone.
std::atomic<std::uint64_t> fork_generation{1};

// Registered as the child handler, so only the child of a fork counts it.
void count_fork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// The key copies are wiped as well as the contexts freed.
TokenContexts::~TokenContexts() {
    EVP_MD_CTX_free(digest_);
    EVP_MAC_CTX_free(mac_);
    EVP_CIPHER_CTX_free(encrypting_.ctx);
    EVP_CIPHER_CTX_free(decrypting_.ctx);
    OPENSSL_cleanse(mac_key_.data(), mac_key_.size());
    OPENSSL_cleanse(encrypting_.key.data(), encrypting_.key.size());
    OPENSSL_cleanse(decrypting_.key.data(), decrypting_.key.size());
}

EVP_MAC_CTX* TokenContexts::mac(const Key& key) {
    if (mac_ == nullptr) mac_ = algorithms_.new_hmac_sha256();
    if (mac_keyed_ && same_half(mac_key_, signing_key(key))) {
        // Back to the state right after keying: the pads are not hashed again.
        if (EVP_MAC_init(mac_, nullptr, 0, nullptr) != 1) throw std::runtime_error("HMAC-SHA256 set-up failed");
        return mac_;
    }
    // Cleared before keying so that a failed init does not leave the old key marked as held.
    mac_keyed_ = false;
    if (EVP_MAC_init(mac_, signing_key(key), kHalfKey, nullptr) != 1) {
        throw std::runtime_error("HMAC-SHA256 set-up failed");
    }
    std::copy_n(signing_key(key), kHalfKey, mac_key_.begin());
    mac_keyed_ = true;
    return mac_;
}

EVP_CIPHER_CTX* TokenContexts::cipher(const Key& key, const std::uint8_t* iv, bool encrypting) {
    return start(encrypting ? encrypting_ : decrypting_, encryption_key(key), iv, encrypting);
}

EVP_CIPHER_CTX* TokenContexts::start(Cipher& cipher, const std::uint8_t* key, const std::uint8_t* iv,
                                     bool encrypting) {
    if (cipher.ctx == nullptr) {
        cipher.ctx = EVP_CIPHER_CTX_new();
        if (cipher.ctx == nullptr) throw std::runtime_error("AES-128-CBC set-up failed");
    }
    if (cipher.keyed && same_half(cipher.key, key)) {
        // The expanded key stays; only the IV and the padding state start over.
        if (EVP_CipherInit_ex2(cipher.ctx, nullptr, nullptr, iv, -1, nullptr) != 1) {
            throw std::runtime_error("AES-128-CBC set-up failed");
        }
        return cipher.ctx;
    }
    // Cleared first, as in mac, so a failed init leaves nothing marked as keyed.
    cipher.keyed = false;
    if (EVP_CipherInit_ex2(cipher.ctx, algorithms_.aes_128_cbc(), key, iv, encrypting ? 1 : 0, nullptr) != 1) {
        throw std::runtime_error("AES-128-CBC set-up failed");
    }
    std::copy_n(key, kHalfKey, cipher.key.begin());
    cipher.keyed = true;
    return cipher.ctx;
}

// The digest context is kept and only reinitialized, each call starting a new digest.
std::array<std::uint8_t, 32> TokenContexts::sha256(std::span<const std::uint8_t> data) {
    if (digest_ == nullptr) {
        digest_ = EVP_MD_CTX_new();
        if (digest_ == nullptr) throw std::runtime_error("SHA-256 set-up failed");
    }
    std::array<std::uint8_t, 32> out;
    unsigned int size = 0;
    if (EVP_DigestInit_ex2(digest_, algorithms_.sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(digest_, data.data(), data.size()) != 1 || EVP_DigestFinal_ex(digest_, out.data(), &size) != 1 ||
        size != out.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return out;
}

// Pointers are dropped unfreed, and the keyed flags and key copies cleared so the next call sets
// up new contexts.
void TokenContexts::abandon() noexcept {
    digest_ = nullptr;
    mac_ = nullptr;
    mac_keyed_ = false;
    mac_key_ = {};
    encrypting_ = Cipher{};
    decrypting_ = Cipher{};
}

ContextCache::ContextCache(const crypto::Algorithms& algorithms) : algorithms_(algorithms), kept_(algorithms) {
    // A static, so the fork handler is registered once per process however many caches are made.
    static const bool counting = pthread_atfork(nullptr, nullptr, &count_fork) == 0;
    if (!counting) throw std::runtime_error("cannot watch for forks");
}

ContextCache::Lease::Lease(ContextCache* cache, const crypto::Algorithms& algorithms) : cache_(nullptr) {
    // fork_generation starts at 1, so 0 always means free. Example: a parent thread holds the set
    // with lent_in_ 1 and the process forks; the child's generation is 2, held 1 differs, the swap
    // succeeds and the set is abandoned before use.
    const std::uint64_t now = fork_generation.load(std::memory_order_relaxed);
    std::uint64_t held = cache->lent_in_.load(std::memory_order_relaxed);
    // held equal to now means lent within this process; the swap also fails if another thread
    // claims the set first.
    if (held != now && cache->lent_in_.compare_exchange_strong(held, now, std::memory_order_acquire)) {
        cache_ = cache;
        // Borrowed before a fork by a thread the child does not have.
        if (held != 0) cache->kept_.abandon();
        contexts_ = &cache->kept_;
        return;
    }
    // Any lease that lost the claim works with its own contexts, freed when the lease goes.
    fresh_ = std::make_unique<TokenContexts>(algorithms);
    contexts_ = fresh_.get();
}

ContextCache::Lease::~Lease() {
    // Only the lease that claimed the set frees it; a fresh set's lease leaves lent_in_ alone.
    if (cache_ != nullptr) cache_->lent_in_.store(0, std::memory_order_release);
}

}  // namespace ks::fernet
