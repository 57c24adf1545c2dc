// The C interface of libkestovar_mldsa: sizes, round trips, key checks and
// refusal of every buffer of the wrong length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks_mldsa.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each row gives a level exactly as it is passed to every ks_mldsa_* call, together with the
// public key, secret key and signature lengths in bytes that the library must report and accept
// for that level.
struct ParameterSet {
    int level;
    size_t pk, sk, sig;
};

// The sizes FIPS 204 gives for each parameter set.
const ParameterSet kParameterSets[] = {
    {44, 1312, 2560, 2420},
    {65, 1952, 4032, 3309},
    {87, 2592, 4896, 4627},
};

struct KeyPair {
    Bytes pk, sk;
};

// The buffers are sized from the table, so a size disagreement shows up as a failed keypair call.
// EXPECT is used because gtest's ASSERT macros only work in void functions, so on failure the test
// carries on with zero-filled keys.
KeyPair make_keypair(const ParameterSet& set) {
    KeyPair kp{Bytes(set.pk), Bytes(set.sk)};
    EXPECT_EQ(ks_mldsa_keypair(set.level, kp.pk.data(), kp.pk.size(), kp.sk.data(), kp.sk.size()), KS_MLDSA_OK);
    return kp;
}

// The reported length must equal the whole buffer, so signatures at each level have one fixed
// length.
Bytes sign(const ParameterSet& set, const Bytes& sk, const Bytes& msg) {
    Bytes sig(set.sig);
    size_t len = 0;
    EXPECT_EQ(ks_mldsa_sign(set.level, sig.data(), sig.size(), &len, msg.data(), msg.size(), sk.data(), sk.size()),
              KS_MLDSA_OK);
    EXPECT_EQ(len, set.sig);
    return sig;
}

// Returns the raw status so callers can tell KS_MLDSA_OK, KS_MLDSA_INVALID_SIGNATURE and the error
// codes apart.
int verify(const ParameterSet& set, const Bytes& sig, const Bytes& msg, const Bytes& pk) {
    return ks_mldsa_verify(set.level, sig.data(), sig.size(), msg.data(), msg.size(), pk.data(), pk.size());
}

}  // namespace

TEST(MlDsa, SizesPerLevel) {
    for (const auto& set : kParameterSets) {
        ks_mldsa_sizes_t sizes{};
        ASSERT_EQ(ks_mldsa_sizes(set.level, &sizes), KS_MLDSA_OK);
        EXPECT_EQ(sizes.public_key_bytes, set.pk);
        EXPECT_EQ(sizes.secret_key_bytes, set.sk);
        EXPECT_EQ(sizes.signature_bytes, set.sig);
    }
}

// Levels one either side of each valid one, zero and a negative value must all be refused. 65 +
// 256 = 321 has the same low byte as 65, so it catches a level cut down to one byte. The lengths
// passed are level 65's, so for 321 only the level is wrong.
TEST(MlDsa, OnlyTheThreeLevels) {
    const Bytes msg{'m'}, buffer(8192);
    Bytes out(8192), other(8192);
    size_t len = 0;
    for (int level : {0, 2, 3, 5, 43, 45, 64, 66, 88, -65, 65 + 256}) {
        SCOPED_TRACE(level);
        ks_mldsa_sizes_t sizes{};
        EXPECT_EQ(ks_mldsa_sizes(level, &sizes), KS_MLDSA_ERR_LEVEL);
        EXPECT_EQ(ks_mldsa_keypair(level, out.data(), 1952, other.data(), 4032), KS_MLDSA_ERR_LEVEL);
        EXPECT_EQ(ks_mldsa_sign(level, out.data(), 3309, &len, msg.data(), msg.size(), buffer.data(), 4032),
                  KS_MLDSA_ERR_LEVEL);
        EXPECT_EQ(ks_mldsa_verify(level, buffer.data(), 3309, msg.data(), msg.size(), buffer.data(), 1952),
                  KS_MLDSA_ERR_LEVEL);
        EXPECT_EQ(ks_mldsa_public_key(level, out.data(), 1952, buffer.data(), 4032), KS_MLDSA_ERR_LEVEL);
    }
    // Even with no output pointer the answer is ERR_LEVEL, so the level is refused before the
    // sizes are written.
    EXPECT_EQ(ks_mldsa_sizes(0, nullptr), KS_MLDSA_ERR_LEVEL);
}

TEST(MlDsa, SignVerifyAndDerivedPublicKey) {
    for (const auto& set : kParameterSets) {
        SCOPED_TRACE(set.level);
        const KeyPair kp = make_keypair(set);
        // The public key rebuilt from the secret key alone must equal the one keypair produced.
        Bytes derived(set.pk);
        ASSERT_EQ(ks_mldsa_public_key(set.level, derived.data(), derived.size(), kp.sk.data(), kp.sk.size()),
                  KS_MLDSA_OK);
        EXPECT_EQ(derived, kp.pk);

        // The messages are an empty one, a short one and one of 10000 bytes.
        for (const Bytes& msg : {Bytes{}, Bytes{'a', 'b', 'c'}, Bytes(10000, 0x5a)}) {
            Bytes sig = sign(set, kp.sk, msg);
            EXPECT_EQ(verify(set, sig, msg, kp.pk), KS_MLDSA_OK);
            // Appending a zero byte makes a different message, so the old signature must fail on
            // it.
            Bytes other = msg;
            other.push_back(0);
            EXPECT_EQ(verify(set, sig, other, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
            // Flips the lowest bit of one byte in the middle of the signature.
            sig[sig.size() / 2] ^= 0x01;
            EXPECT_EQ(verify(set, sig, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        }
    }
}

// Two signatures of the same message under the same key must differ, so each signing draws fresh
// randomness. Only level 65 is used.
TEST(MlDsa, SigningIsHedged) {
    const auto& set = kParameterSets[1];
    const KeyPair kp = make_keypair(set);
    const Bytes msg{'x'};
    EXPECT_NE(sign(set, kp.sk, msg), sign(set, kp.sk, msg));
}

// Verification answers INVALID_SIGNATURE for any wrong-length signature or public key, while sign,
// public_key and keypair report ERR_LENGTH.
TEST(MlDsa, WrongLengthsAreRefusedOrFalse) {
    for (const auto& set : kParameterSets) {
        SCOPED_TRACE(set.level);
        const KeyPair kp = make_keypair(set);
        const Bytes msg{'m'};
        const Bytes sig = sign(set, kp.sk, msg);

        Bytes short_sig(sig.begin(), sig.end() - 1);
        Bytes long_sig = sig;
        long_sig.push_back(0);
        EXPECT_EQ(verify(set, short_sig, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        EXPECT_EQ(verify(set, long_sig, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        EXPECT_EQ(verify(set, Bytes{}, msg, kp.pk), KS_MLDSA_INVALID_SIGNATURE);
        Bytes short_pk(kp.pk.begin(), kp.pk.end() - 1);
        EXPECT_EQ(verify(set, sig, msg, short_pk), KS_MLDSA_INVALID_SIGNATURE);

        // The secret key is one byte short, so signing and key derivation must refuse it before
        // reading it.
        Bytes short_sk(kp.sk.begin(), kp.sk.end() - 1);
        Bytes out(set.sig);
        size_t len = 0;
        EXPECT_EQ(ks_mldsa_sign(set.level, out.data(), out.size(), &len, msg.data(), msg.size(), short_sk.data(),
                                short_sk.size()),
                  KS_MLDSA_ERR_LENGTH);
        // The key is right here, but the signature buffer is one byte smaller than a signature.
        EXPECT_EQ(ks_mldsa_sign(set.level, out.data(), out.size() - 1, &len, msg.data(), msg.size(), kp.sk.data(),
                                kp.sk.size()),
                  KS_MLDSA_ERR_LENGTH);
        Bytes pk(set.pk);
        EXPECT_EQ(ks_mldsa_public_key(set.level, pk.data(), pk.size(), short_sk.data(), short_sk.size()),
                  KS_MLDSA_ERR_LENGTH);
        EXPECT_EQ(ks_mldsa_keypair(set.level, pk.data(), pk.size() - 1, out.data(), set.sk), KS_MLDSA_ERR_LENGTH);
    }
}

TEST(MlDsa, TamperedSecretKeysAreRefused) {
    // Layout: rho(32) | key(32) | tr(64) | s1 | s2 | t0.
    for (const auto& set : kParameterSets) {
        SCOPED_TRACE(set.level);
        const KeyPair kp = make_keypair(set);
        // Bytes per packed s1/s2 polynomial: eta 4 uses 4 bits per coefficient, 256·4/8 = 128; eta
        // 2 uses 3 bits, 96.
        const size_t eta_bytes = set.level == 65 ? 128 : 96;  // packed s1/s2 polynomial
        // The number of s1 polynomials for each level.
        const size_t l = set.level == 44 ? 4 : set.level == 65 ? 5 : 7;
        // s1 follows rho, K and tr (32 + 32 + 64 = 128). s2 follows l packed polynomials, e.g. 128
        // + 4·96 = 512 at level 44.
        const size_t s1_at = 128, s2_at = s1_at + l * eta_bytes;
        // The public key is 32 bytes of rho followed by k polynomials of 320 bytes, so (pk −
        // 32)/320 = k. t0 is the last k·416 bytes of the secret key. Level 44: (1312 − 32)/320 =
        // 4, and 2560 − 4·416 = 896, which equals 512 + 4·96.
        const size_t t0_at = set.sk - (set.pk - 32) / 320 * 416;
        struct Flip {
            const char* what;
            size_t at;
            std::uint8_t value;
        };
        // Writing 0xff into the first packed byte makes the first coefficient code 7 (3 bits) or
        // 15 (4 bits). Both are above the largest valid code, 2·eta.
        const Flip flips[] = {
            {"rho", 0, 0x01},           // different matrix: t0 and tr no longer match
            {"tr", 64, 0x80},
            {"s1 out of range", s1_at, 0xff},
            {"s2 out of range", s2_at, 0xff},
            {"t0", t0_at + 5, 0x10},
        };
        for (const auto& f : flips) {
            Bytes sk = kp.sk;
            // 0xff marks an overwrite rather than an XOR, because an XOR could leave the
            // coefficient in range.
            if (f.value == 0xff) {
                sk[f.at] = 0xff;
            } else {
                sk[f.at] ^= f.value;
            }
            Bytes pk(set.pk);
            // Each flip must make key derivation refuse the secret key as inconsistent or out of
            // range.
            EXPECT_EQ(ks_mldsa_public_key(set.level, pk.data(), pk.size(), sk.data(), sk.size()),
                      KS_MLDSA_ERR_SECRET_KEY)
                << f.what;
        }
        // The seed K takes part in signing only; changing it leaves a valid key.
        Bytes sk = kp.sk;
        // Byte 40 lies inside K, at bytes 32 to 63.
        sk[40] ^= 0x01;
        Bytes pk(set.pk);
        EXPECT_EQ(ks_mldsa_public_key(set.level, pk.data(), pk.size(), sk.data(), sk.size()), KS_MLDSA_OK);
        // The derived public key is unchanged.
        EXPECT_EQ(pk, kp.pk);
    }
}
