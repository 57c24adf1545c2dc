// The serializer's fetched algorithms: what happens when the library lacks
// some of them, that what it fetches works (known answers from NIST SP
// 800-38A, FIPS 180 and RFC 4231), and that releasing twice is harmless.
//
// A library that lacks algorithms is a library context of its own whose one
// provider passes on only some kinds of operation of the default provider
// (loaded in a second context): ciphers, digests, MACs, or none.
#include <gtest/gtest.h>

#include <openssl/core_dispatch.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto_algorithms.hpp"

namespace {

using ks::crypto::Algorithms;
using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

Bytes from_text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The provider that passes on some operations of a source provider. OpenSSL
// calls its entry points without a way to reach the test, hence the globals.
OSSL_PROVIDER* g_source = nullptr;
std::vector<int> g_passed_on;

const OSSL_ALGORITHM* pass_on(void* /*provctx*/, int operation, int* no_cache) {
    *no_cache = 0;
    for (int passed : g_passed_on) {
        if (passed == operation) return OSSL_PROVIDER_query_operation(g_source, operation, no_cache);
    }
    return nullptr;
}

const OSSL_DISPATCH kPassingOn[] = {
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)()>(&pass_on)},
    {0, nullptr},
};

int init_passing_on(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** provctx) {
    *out = kPassingOn;
    // The source's own context, which its algorithms expect to be given.
    *provctx = OSSL_PROVIDER_get0_provider_ctx(g_source);
    return 1;
}

// A library context offering only the given kinds of operation.
class PartialLibrary {
public:
    explicit PartialLibrary(std::initializer_list<int> operations) {
        g_passed_on.assign(operations);
        source_library_ = OSSL_LIB_CTX_new();
        g_source = OSSL_PROVIDER_load(source_library_, "default");
        library_ = OSSL_LIB_CTX_new();
        if (g_source == nullptr || library_ == nullptr ||
            OSSL_PROVIDER_add_builtin(library_, "passing-on", &init_passing_on) != 1 ||
            (provider_ = OSSL_PROVIDER_load(library_, "passing-on")) == nullptr) {
            throw std::runtime_error("cannot set up the partial library");
        }
    }
    ~PartialLibrary() {
        OSSL_PROVIDER_unload(provider_);
        OSSL_LIB_CTX_free(library_);
        OSSL_PROVIDER_unload(g_source);
        OSSL_LIB_CTX_free(source_library_);
        g_source = nullptr;
    }
    PartialLibrary(const PartialLibrary&) = delete;
    PartialLibrary& operator=(const PartialLibrary&) = delete;

    OSSL_LIB_CTX* library() const { return library_; }

private:
    OSSL_LIB_CTX* source_library_ = nullptr;
    OSSL_LIB_CTX* library_ = nullptr;
    OSSL_PROVIDER* provider_ = nullptr;
};

std::string construction_error(OSSL_LIB_CTX* library) {
    try {
        Algorithms algorithms(library);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(CryptoAlgorithms, NamesTheFirstAlgorithmTheLibraryLacks) {
    struct Case {
        std::initializer_list<int> offered;
        const char* error;
    };
    const Case cases[] = {
        {{}, "OpenSSL offers no AES-128-CBC"},
        {{OSSL_OP_DIGEST, OSSL_OP_MAC}, "OpenSSL offers no AES-128-CBC"},
        {{OSSL_OP_CIPHER}, "OpenSSL offers no SHA-256"},
        {{OSSL_OP_CIPHER, OSSL_OP_MAC}, "OpenSSL offers no SHA-256"},
        {{OSSL_OP_CIPHER, OSSL_OP_DIGEST}, "OpenSSL offers no HMAC"},
        {{OSSL_OP_CIPHER, OSSL_OP_DIGEST, OSSL_OP_MAC}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const PartialLibrary partial(c.offered);
        EXPECT_EQ(construction_error(partial.library()), c.error);
    }
}

TEST(CryptoAlgorithms, ALibraryWithNoProviderLacksEverything) {
    // A context where nothing is loaded: not even the default provider is
    // fetched behind the caller's back.
    std::unique_ptr<OSSL_LIB_CTX, decltype(&OSSL_LIB_CTX_free)> empty(OSSL_LIB_CTX_new(), &OSSL_LIB_CTX_free);
    OSSL_PROVIDER* null_provider = OSSL_PROVIDER_load(empty.get(), "null");
    ASSERT_NE(null_provider, nullptr);
    EXPECT_EQ(construction_error(empty.get()), "OpenSSL offers no AES-128-CBC");
    OSSL_PROVIDER_unload(null_provider);
}

Bytes aes_128_cbc(const Algorithms& algorithms, const Bytes& key, const Bytes& iv, const Bytes& plaintext) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    Bytes out(plaintext.size() + 16);
    int size = 0, last = 0;
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx.get(), algorithms.aes_128_cbc(), key.data(), iv.data(), nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &size, plaintext.data(), static_cast<int>(plaintext.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + size, &last), 1);
    out.resize(static_cast<std::size_t>(size + last));
    return out;
}

Bytes digest(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr), 1);
    out.resize(size);
    return out;
}

Bytes hmac_sha256(const Algorithms& algorithms, const Bytes& key, const Bytes& data) {
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(algorithms.new_hmac_sha256(), &EVP_MAC_CTX_free);
    Bytes out(32);
    std::size_t size = 0;
    EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 1);
    EXPECT_EQ(EVP_MAC_update(ctx.get(), data.data(), data.size()), 1);
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &size, out.size()), 1);
    out.resize(size);
    return out;
}

// Every fetched algorithm gives its known answer, whether it came from the
// default library context or from a context of the caller's.
TEST(CryptoAlgorithms, WhatIsFetchedGivesKnownAnswers) {
    const PartialLibrary complete({OSSL_OP_CIPHER, OSSL_OP_DIGEST, OSSL_OP_MAC});
    for (OSSL_LIB_CTX* library : {static_cast<OSSL_LIB_CTX*>(nullptr), complete.library()}) {
        SCOPED_TRACE(library == nullptr ? "default library context" : "a library context of the caller's");
        const Algorithms algorithms(library);
        EXPECT_EQ(aes_128_cbc(algorithms, from_hex("2b7e151628aed2a6abf7158809cf4f3c"),
                              from_hex("000102030405060708090a0b0c0d0e0f"), from_hex("6bc1bee22e409f96e93d7e117393172a")),
                  from_hex("7649abac8119b246cee98e9b12e9197d"));
        EXPECT_EQ(algorithms.sha256(), algorithms.digest_named("sha256"));
        const struct {
            const char* name;
            const char* abc;
        } digests[] = {
            {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
            {"sha384",
             "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
             "8086072ba1e7cc2358baeca134c825a7"},
            {"sha512",
             "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
             "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        };
        for (const auto& d : digests) {
            SCOPED_TRACE(d.name);
            ASSERT_NE(algorithms.digest_named(d.name), nullptr);
            EXPECT_EQ(digest(algorithms.digest_named(d.name), from_text("abc")), from_hex(d.abc));
        }
        for (const char* other : {"SHA256", "sha-256", "sha1", "md5", "sha256 ", ""}) {
            EXPECT_EQ(algorithms.digest_named(other), nullptr) << other;
        }
        // Each context is a copy: keying one leaves the next one unkeyed.
        for (int copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(hmac_sha256(algorithms, from_text("Jefe"), from_text("what do ya want for nothing?")),
                      from_hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
        }
    }
}

TEST(CryptoAlgorithms, ReleaseIsIdempotent) {
    Algorithms algorithms;
    algorithms.release();
    algorithms.release();
    EXPECT_EQ(algorithms.aes_128_cbc(), nullptr);
    EXPECT_EQ(algorithms.sha256(), nullptr);
    for (const char* name : {"sha256", "sha384", "sha512"}) EXPECT_EQ(algorithms.digest_named(name), nullptr) << name;
    EXPECT_THROW(algorithms.new_hmac_sha256(), std::logic_error);
    // The destructor releases once more: a double free would show under the sanitizer.
}

}  // namespace
