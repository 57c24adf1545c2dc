/* The C interface: mechanism lookup, length checks and dispatch to the
 * PQClean parameter set. */
#include "ks_mldsa.h"

#include <openssl/crypto.h>
#include <string.h>

#include "derive_public_key.h"
#include "random_status.h"

#define KS_DECLARE_PQCLEAN(P)                                                                       \
    int PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_keypair(uint8_t *pk, uint8_t *sk);                    \
    int PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_signature(uint8_t *sig, size_t *siglen,               \
                                                       const uint8_t *m, size_t mlen,              \
                                                       const uint8_t *sk);                         \
    int PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_verify(const uint8_t *sig, size_t siglen,             \
                                                    const uint8_t *m, size_t mlen, const uint8_t *pk);

KS_DECLARE_PQCLEAN(44)
KS_DECLARE_PQCLEAN(65)
KS_DECLARE_PQCLEAN(87)

typedef struct {
    const char *name;
    ks_mldsa_sizes_t sizes;
    int (*keypair)(uint8_t *, uint8_t *);
    int (*sign)(uint8_t *, size_t *, const uint8_t *, size_t, const uint8_t *);
    int (*verify)(const uint8_t *, size_t, const uint8_t *, size_t, const uint8_t *);
    int (*derive)(uint8_t *, const uint8_t *);
} mechanism_t;

#define KS_MECHANISM(NAME, P, PK, SK, SIG)                                                          \
    {NAME, {PK, SK, SIG}, PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_keypair,                             \
     PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_signature, PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_verify,   \
     ks_mldsa##P##_derive_public_key}

static const mechanism_t mechanisms[] = {
    KS_MECHANISM("Dilithium2", 44, 1312, 2560, 2420),
    KS_MECHANISM("Dilithium3", 65, 1952, 4032, 3309),
    KS_MECHANISM("Dilithium5", 87, 2592, 4896, 4627),
};

static const mechanism_t *find(const char *name) {
    if (name == NULL) return NULL;
    for (size_t i = 0; i < sizeof mechanisms / sizeof mechanisms[0]; ++i) {
        if (strcmp(name, mechanisms[i].name) == 0) return &mechanisms[i];
    }
    return NULL;
}

int ks_mldsa_sizes(const char *mechanism, ks_mldsa_sizes_t *sizes) {
    const mechanism_t *m = find(mechanism);
    if (m == NULL) return KS_MLDSA_ERR_MECHANISM;
    if (sizes != NULL) *sizes = m->sizes;
    return KS_MLDSA_OK;
}

int ks_mldsa_keypair(const char *mechanism, uint8_t *pk, size_t pk_len, uint8_t *sk, size_t sk_len) {
    const mechanism_t *m = find(mechanism);
    if (m == NULL) return KS_MLDSA_ERR_MECHANISM;
    if (pk == NULL || sk == NULL || pk_len != m->sizes.public_key_bytes || sk_len != m->sizes.secret_key_bytes) {
        return KS_MLDSA_ERR_LENGTH;
    }
    ks_random_reset();
    if (m->keypair(pk, sk) != 0 || ks_random_failed()) {
        OPENSSL_cleanse(sk, sk_len);
        memset(pk, 0, pk_len);
        return ks_random_failed() ? KS_MLDSA_ERR_RANDOM : KS_MLDSA_ERR_INTERNAL;
    }
    return KS_MLDSA_OK;
}

int ks_mldsa_sign(const char *mechanism, uint8_t *sig, size_t sig_cap, size_t *sig_len,
                  const uint8_t *msg, size_t msg_len, const uint8_t *sk, size_t sk_len) {
    const mechanism_t *m = find(mechanism);
    if (m == NULL) return KS_MLDSA_ERR_MECHANISM;
    if (sig == NULL || sig_len == NULL || sk == NULL || (msg == NULL && msg_len != 0) ||
        sig_cap < m->sizes.signature_bytes || sk_len != m->sizes.secret_key_bytes) {
        return KS_MLDSA_ERR_LENGTH;
    }
    static const uint8_t empty[1] = {0};
    size_t written = 0;
    ks_random_reset();
    if (m->sign(sig, &written, msg_len ? msg : empty, msg_len, sk) != 0 || ks_random_failed()) {
        memset(sig, 0, sig_cap);
        return ks_random_failed() ? KS_MLDSA_ERR_RANDOM : KS_MLDSA_ERR_INTERNAL;
    }
    *sig_len = written;
    return KS_MLDSA_OK;
}

int ks_mldsa_verify(const char *mechanism, const uint8_t *sig, size_t sig_len,
                    const uint8_t *msg, size_t msg_len, const uint8_t *pk, size_t pk_len) {
    const mechanism_t *m = find(mechanism);
    if (m == NULL) return KS_MLDSA_ERR_MECHANISM;
    if (sig == NULL || pk == NULL || (msg == NULL && msg_len != 0) ||
        sig_len != m->sizes.signature_bytes || pk_len != m->sizes.public_key_bytes) {
        return KS_MLDSA_INVALID_SIGNATURE;
    }
    static const uint8_t empty[1] = {0};
    return m->verify(sig, sig_len, msg_len ? msg : empty, msg_len, pk) == 0 ? KS_MLDSA_OK
                                                                         : KS_MLDSA_INVALID_SIGNATURE;
}

int ks_mldsa_public_key(const char *mechanism, uint8_t *pk, size_t pk_len, const uint8_t *sk, size_t sk_len) {
    const mechanism_t *m = find(mechanism);
    if (m == NULL) return KS_MLDSA_ERR_MECHANISM;
    if (pk == NULL || sk == NULL || pk_len != m->sizes.public_key_bytes || sk_len != m->sizes.secret_key_bytes) {
        return KS_MLDSA_ERR_LENGTH;
    }
    if (m->derive(pk, sk) != 0) {
        memset(pk, 0, pk_len);
        return KS_MLDSA_ERR_SECRET_KEY;
    }
    return KS_MLDSA_OK;
}

const char *ks_mldsa_strerror(int code) {
    switch (code) {
        case KS_MLDSA_OK: return "success";
        case KS_MLDSA_INVALID_SIGNATURE: return "invalid signature";
        case KS_MLDSA_ERR_MECHANISM: return "unknown mechanism name";
        case KS_MLDSA_ERR_LENGTH: return "wrong length";
        case KS_MLDSA_ERR_SECRET_KEY: return "malformed secret key";
        case KS_MLDSA_ERR_RANDOM: return "randomness source failed";
        default: return "internal error";
    }
}
