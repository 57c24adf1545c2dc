// Contexts kept from token to token must give exactly what fresh ones give,
// whatever keys and directions came before; the cache lends its set to one
// caller at a time, and a fork gives it back to the child.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "base64.hpp"
#include "fernet.hpp"
#include "token_contexts.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ks::fernet::ContextCache;
using ks::fernet::Key;
using ks::fernet::TokenContexts;

const ks::crypto::Algorithms kAlgorithms;

Key counting_key(std::uint8_t first) {
    Key key;
    std::iota(key.begin(), key.end(), first);
    return key;
}

// Keys that share one half with kA, so that each half is seen to be keyed on its own.
const Key kA = counting_key(0);
const Key kB = counting_key(100);
Key with_halves(const Key& signing, const Key& encryption) {
    Key key = signing;
    std::copy(encryption.begin() + 16, encryption.end(), key.begin() + 16);
    return key;
}
const Key kSameSigningHalf = with_halves(kA, kB);
const Key kSameEncryptionHalf = with_halves(kB, kA);

class Collecting final : public ks::fernet::ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { raw.insert(raw.end(), bytes.begin(), bytes.end()); }
    Bytes raw;
};

Bytes token_with(TokenContexts& contexts, const Key& key, const std::string& plaintext, std::uint8_t iv_seed) {
    std::array<std::uint8_t, 16> iv;
    std::iota(iv.begin(), iv.end(), iv_seed);
    Collecting sink;
    ks::fernet::write_token(contexts, key, {reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()},
                            499162800, iv, sink);
    return sink.raw;
}

TEST(TokenContexts, KeptContextsMatchFreshOnesAcrossKeysAndDirections) {
    struct Step {
        const Key* key;
        bool opening;  // open the token just made, on the same contexts, before the next step
    };
    const Step steps[] = {
        {&kA, false}, {&kA, true}, {&kB, false}, {&kA, true},
        {&kSameSigningHalf, true}, {&kSameEncryptionHalf, false}, {&kSameEncryptionHalf, true}, {&kA, false},
    };
    TokenContexts kept(kAlgorithms);
    std::uint8_t n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(int{n});
        const std::string plaintext = std::string(n * 7u, 'p') + "step";
        Bytes ours = token_with(kept, *step.key, plaintext, n);
        TokenContexts fresh(kAlgorithms);
        EXPECT_EQ(ours, token_with(fresh, *step.key, plaintext, n));
        if (step.opening) {
            const std::span<std::uint8_t> opened = ks::fernet::open_raw(kept, *step.key, ours);
            EXPECT_EQ(std::string(opened.begin(), opened.end()), plaintext);
        }
        ++n;
    }
}

TEST(TokenContexts, AWrongKeyAfterARightOneIsRefused) {
    // A refusal under one key leaves nothing behind for the next token.
    TokenContexts kept(kAlgorithms);
    Bytes token = token_with(kept, kA, "secret", 1);
    Bytes copy = token;
    EXPECT_THROW(ks::fernet::open_raw(kept, kSameSigningHalf, copy), ks::fernet::InvalidToken);
    EXPECT_THROW(ks::fernet::open_raw(kept, kB, copy), ks::fernet::InvalidToken);
    const std::span<std::uint8_t> opened = ks::fernet::open_raw(kept, kA, token);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "secret");
}

TEST(TokenContexts, KeyDigestIsSha256) {
    TokenContexts contexts(kAlgorithms);
    for (int round = 0; round < 2; ++round) {
        const auto digest = contexts.sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("abc"), 3));
        EXPECT_EQ(ks::base64::encode(digest, ks::base64::Alphabet::UrlSafe, true),
                  "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=");
    }
}

TEST(ContextCache, LendsItsSetToOneCallerAtATime) {
    ContextCache cache(kAlgorithms);
    TokenContexts* first_set = nullptr;
    {
        ContextCache::Lease first = cache.lend();
        EXPECT_TRUE(first.kept());
        first_set = &first.contexts();
        ContextCache::Lease second = cache.lend();
        EXPECT_FALSE(second.kept());
        EXPECT_NE(&second.contexts(), first_set);
        // Both work at once, on their own contexts.
        EXPECT_EQ(token_with(first.contexts(), kA, "x", 0), token_with(second.contexts(), kA, "x", 0));
    }
    ContextCache::Lease again = cache.lend();
    EXPECT_TRUE(again.kept());
    EXPECT_EQ(&again.contexts(), first_set);
}

TEST(ContextCache, AForkedChildTakesBackASetLentInTheParent) {
    ContextCache cache(kAlgorithms);
    ContextCache::Lease held = cache.lend();  // as by a thread the child will not have
    const Bytes expected = token_with(held.contexts(), kA, "in the child", 3);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ContextCache::Lease lease = cache.lend();
        const bool ok = lease.kept() && token_with(lease.contexts(), kA, "in the child", 3) == expected;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // In the parent, the set stays lent.
    EXPECT_FALSE(cache.lend().kept());
}

}  // namespace
