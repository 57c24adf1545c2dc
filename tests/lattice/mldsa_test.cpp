// The C interface of libkestovar_mldsa: sizes, round trips, key checks and
// refusal of every buffer of the wrong length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks_mldsa.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Mechanism {
    const char* name;
    size_t pk, sk, sig;
};

const Mechanism kMechanisms[] = {
    {"Dilithium2", 1312, 2560, 2420},
    {"Dilithium3", 1952, 4032, 3309},
    {"Dilithium5", 2592, 4896, 4627},
};

struct KeyPair {
    Bytes pk, sk;
};

KeyPair make_keypair(const Mechanism& m) {
    KeyPair kp{Bytes(m.pk), Bytes(m.sk)};
    EXPECT_EQ(ks_mldsa_keypair(m.name, kp.pk.data(), kp.pk.size(), kp.sk.data(), kp.sk.size()), KS_MLDSA_OK);
    return kp;
}

Bytes sign(const Mechanism& m, const Bytes& sk, const Bytes& msg) {
    Bytes sig(m.sig);
    size_t len = 0;
    EXPECT_EQ(ks_mldsa_sign(m.name, sig.data(), sig.size(), &len, msg.data(), msg.size(), sk.data(), sk.size()),
              KS_MLDSA_OK);
    EXPECT_EQ(len, m.sig);
    return sig;
}

int verify(const Mechanism& m, const Bytes& sig, const Bytes& msg, const Bytes& pk) {
    return ks_mldsa_verify(m.name, sig.data(), sig.size(), msg.data(), msg.size(), pk.data(), pk.size());
}

}  // namespace

TEST(MlDsa, SizesPerMechanism) {
    for (const auto& m : kMechanisms) {
        ks_mldsa_sizes_t sizes{};
        ASSERT_EQ(ks_mldsa_sizes(m.name, &sizes), KS_MLDSA_OK);
        EXPECT_EQ(sizes.public_key_bytes, m.pk);
        EXPECT_EQ(sizes.secret_key_bytes, m.sk);
        EXPECT_EQ(sizes.signature_bytes, m.sig);
    }
}

TEST(MlDsa, OnlyTheThreeMechanismNames) {
    for (const char* name : {"ML-DSA-65", "dilithium3", "Dilithium", "Dilithium3 ", ""}) {
        ks_mldsa_sizes_t sizes{};
        EXPECT_EQ(ks_mldsa_sizes(name, &sizes), KS_MLDSA_ERR_MECHANISM) << name;
    }
    EXPECT_EQ(ks_mldsa_sizes(nullptr, nullptr), KS_MLDSA_ERR_MECHANISM);
}

TEST(MlDsa, SignVerifyAndDerivedPublicKey) {
    for (const auto& m : kMechanisms) {
        SCOPED_TRACE(m.name);
        const KeyPair kp = make_keypair(m);
        Bytes derived(m.pk);
        ASSERT_EQ(ks_mldsa_public_key(m.name, derived.data(), derived.size(), kp.sk.data(), kp.sk.size()),
                  KS_MLDSA_OK);
        EXPECT_EQ(derived, kp.pk);

        for (const Bytes& msg : {Bytes{}, Bytes{'a', 'b', 'c'}, Bytes(10000, 0x5a)}) {
            Bytes sig = sign(m, kp.sk, msg);
            EXPECT_EQ(verify(m, sig, msg, kp.pk), KS_MLDSA_OK);
            Bytes other = msg;
            other.push_back(0);
            EXPECT_EQ(verify(m, sig, other, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
            sig[sig.size() / 2] ^= 0x01;
            EXPECT_EQ(verify(m, sig, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        }
    }
}

TEST(MlDsa, SigningIsHedged) {
    const auto& m = kMechanisms[1];
    const KeyPair kp = make_keypair(m);
    const Bytes msg{'x'};
    EXPECT_NE(sign(m, kp.sk, msg), sign(m, kp.sk, msg));
}

TEST(MlDsa, WrongLengthsAreRefusedOrFalse) {
    for (const auto& m : kMechanisms) {
        SCOPED_TRACE(m.name);
        const KeyPair kp = make_keypair(m);
        const Bytes msg{'m'};
        const Bytes sig = sign(m, kp.sk, msg);

        Bytes short_sig(sig.begin(), sig.end() - 1);
        Bytes long_sig = sig;
        long_sig.push_back(0);
        EXPECT_EQ(verify(m, short_sig, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        EXPECT_EQ(verify(m, long_sig, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        EXPECT_EQ(verify(m, Bytes{}, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        Bytes short_pk(kp.pk.begin(), kp.pk.end() - 1);
        EXPECT_EQ(verify(m, sig, msg, short_pk), KS_MLDSA_INVALID_SIGNATURE);

        Bytes short_sk(kp.sk.begin(), kp.sk.end() - 1);
        Bytes out(m.sig);
        size_t len = 0;
        EXPECT_EQ(ks_mldsa_sign(m.name, out.data(), out.size(), &len, msg.data(), msg.size(), short_sk.data(),
                                short_sk.size()),
                  KS_MLDSA_ERR_LENGTH);
        EXPECT_EQ(ks_mldsa_sign(m.name, out.data(), out.size() - 1, &len, msg.data(), msg.size(), kp.sk.data(),
                                kp.sk.size()),
                  KS_MLDSA_ERR_LENGTH);
        Bytes pk(m.pk);
        EXPECT_EQ(ks_mldsa_public_key(m.name, pk.data(), pk.size(), short_sk.data(), short_sk.size()),
                  KS_MLDSA_ERR_LENGTH);
        EXPECT_EQ(ks_mldsa_keypair(m.name, pk.data(), pk.size() - 1, out.data(), m.sk), KS_MLDSA_ERR_LENGTH);
    }
}

TEST(MlDsa, TamperedSecretKeysAreRefused) {
    // Layout: rho(32) | key(32) | tr(64) | s1 | s2 | t0.
    for (const auto& m : kMechanisms) {
        SCOPED_TRACE(m.name);
        const KeyPair kp = make_keypair(m);
        const size_t eta_bytes = m.pk == 1952 ? 128 : 96;  // packed s1/s2 polynomial
        const size_t l = m.pk == 1312 ? 4 : m.pk == 1952 ? 5 : 7;
        const size_t s1_at = 128, s2_at = s1_at + l * eta_bytes;
        const size_t t0_at = m.sk - (m.pk - 32) / 320 * 416;
        struct Flip {
            const char* what;
            size_t at;
            std::uint8_t value;
        };
        const Flip flips[] = {
            {"rho", 0, 0x01},           // different matrix: t0 and tr no longer match
            {"tr", 64, 0x80},
            {"s1 out of range", s1_at, 0xff},
            {"s2 out of range", s2_at, 0xff},
            {"t0", t0_at + 5, 0x10},
        };
        for (const auto& f : flips) {
            Bytes sk = kp.sk;
            if (f.value == 0xff) {
                sk[f.at] = 0xff;
            } else {
                sk[f.at] ^= f.value;
            }
            Bytes pk(m.pk);
            EXPECT_EQ(ks_mldsa_public_key(m.name, pk.data(), pk.size(), sk.data(), sk.size()),
                      KS_MLDSA_ERR_SECRET_KEY)
                << f.what;
        }
        // The seed K takes part in signing only; changing it leaves a valid key.
        Bytes sk = kp.sk;
        sk[40] ^= 0x01;
        Bytes pk(m.pk);
        EXPECT_EQ(ks_mldsa_public_key(m.name, pk.data(), pk.size(), sk.data(), sk.size()), KS_MLDSA_OK);
        EXPECT_EQ(pk, kp.pk);
    }
}
