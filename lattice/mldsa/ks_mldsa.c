/* The C interface: level lookup, length checks and dispatch to the
 * PQClean parameter set. */
#include "ks_mldsa.h"

#include <openssl/crypto.h>
#include <string.h>

#include "derive_public_key.h"
#include "ml-dsa-44/clean/api.h"
#include "ml-dsa-65/clean/api.h"
#include "ml-dsa-87/clean/api.h"
#include "random_status.h"

/* One row per level: its sizes and the PQClean functions for keygen, sign and verify, plus the
   local public-key derivation, which returns 0 or -1. */
typedef struct {
    int level;
    ks_mldsa_sizes_t sizes;
    int (*keypair)(uint8_t *, uint8_t *);
    int (*sign)(uint8_t *, size_t *, const uint8_t *, size_t, const uint8_t *);
    int (*verify)(const uint8_t *, size_t, const uint8_t *, size_t, const uint8_t *);
    int (*derive)(uint8_t *, const uint8_t *);
} parameter_set_t;

/* Pastes the level into each name: 44 yields PQCLEAN_MLDSA44_CLEAN_CRYPTO_PUBLICKEYBYTES,
   ..._crypto_sign_keypair and ks_mldsa44_derive_public_key. The initializers follow the field
   order of parameter_set_t. */
#define KS_PARAMETER_SET(P)                                                                         \
    {P,                                                                                             \
     {PQCLEAN_MLDSA##P##_CLEAN_CRYPTO_PUBLICKEYBYTES, PQCLEAN_MLDSA##P##_CLEAN_CRYPTO_SECRETKEYBYTES, \
      PQCLEAN_MLDSA##P##_CLEAN_CRYPTO_BYTES},                                                       \
     PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_keypair, PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_signature,  \
     PQCLEAN_MLDSA##P##_CLEAN_crypto_sign_verify, ks_mldsa##P##_derive_public_key}

static const parameter_set_t parameter_sets[] = {
    KS_PARAMETER_SET(44),
    KS_PARAMETER_SET(65),
    KS_PARAMETER_SET(87),
};

/* A linear scan; NULL for any level but 44, 65 or 87, so 2 or 3 are rejected. */
static const parameter_set_t *find(int level) {
    for (size_t i = 0; i < sizeof parameter_sets / sizeof parameter_sets[0]; ++i) {
        if (parameter_sets[i].level == level) return &parameter_sets[i];
    }
    return NULL;
}

/* A NULL `sizes` is allowed, which turns this into a bare level check. */
int ks_mldsa_sizes(int level, ks_mldsa_sizes_t *sizes) {
    const parameter_set_t *set = find(level);
    if (set == NULL) return KS_MLDSA_ERR_LEVEL;
    if (sizes != NULL) *sizes = set->sizes;
    return KS_MLDSA_OK;
}

int ks_mldsa_keypair(int level, uint8_t *pk, size_t pk_len, uint8_t *sk, size_t sk_len) {
    const parameter_set_t *set = find(level);
    if (set == NULL) return KS_MLDSA_ERR_LEVEL;
    if (pk == NULL || sk == NULL || pk_len != set->sizes.public_key_bytes || sk_len != set->sizes.secret_key_bytes) {
        return KS_MLDSA_ERR_LENGTH;
    }
    /* The flag is thread-local and PQClean ignores randombytes' result, so it is cleared right
       before the call and read right after to see only this call's failures. */
    ks_random_reset();
    if (set->keypair(pk, sk) != 0 || ks_random_failed()) {
        /* OPENSSL_cleanse wipes the secret key and pk is zeroed, so a failed call never hands back
           partial key material. */
        OPENSSL_cleanse(sk, sk_len);
        memset(pk, 0, pk_len);
        /* A randomness failure is reported ahead of a nonzero return from PQClean. */
        return ks_random_failed() ? KS_MLDSA_ERR_RANDOM : KS_MLDSA_ERR_INTERNAL;
    }
    return KS_MLDSA_OK;
}

int ks_mldsa_sign(int level, uint8_t *sig, size_t sig_cap, size_t *sig_len, const uint8_t *msg, size_t msg_len,
                  const uint8_t *sk, size_t sk_len) {
    const parameter_set_t *set = find(level);
    if (set == NULL) return KS_MLDSA_ERR_LEVEL;
    /* The signature buffer may be larger than the signature (>=), but the secret key must have
       exactly the level's length. */
    if (sig == NULL || sig_len == NULL || sk == NULL || (msg == NULL && msg_len != 0) ||
        sig_cap < set->sizes.signature_bytes || sk_len != set->sizes.secret_key_bytes) {
        return KS_MLDSA_ERR_LENGTH;
    }
    /* A zero-length message may come with msg NULL; this array gives PQClean a non-null pointer in
       that case. */
    static const uint8_t empty[1] = {0};
    size_t written = 0;
    ks_random_reset();
    if (set->sign(sig, &written, msg_len ? msg : empty, msg_len, sk) != 0 || ks_random_failed()) {
        /* The whole capacity is zeroed on failure and *sig_len is left as it was; it is set only
           on success. */
        memset(sig, 0, sig_cap);
        return ks_random_failed() ? KS_MLDSA_ERR_RANDOM : KS_MLDSA_ERR_INTERNAL;
    }
    *sig_len = written;
    return KS_MLDSA_OK;
}

int ks_mldsa_verify(int level, const uint8_t *sig, size_t sig_len, const uint8_t *msg, size_t msg_len,
                    const uint8_t *pk, size_t pk_len) {
    const parameter_set_t *set = find(level);
    if (set == NULL) return KS_MLDSA_ERR_LEVEL;
    /* Bad pointers or lengths give KS_MLDSA_INVALID_SIGNATURE, not KS_MLDSA_ERR_LENGTH, so verify
       has a single "no" result. */
    if (sig == NULL || pk == NULL || (msg == NULL && msg_len != 0) ||
        sig_len != set->sizes.signature_bytes || pk_len != set->sizes.public_key_bytes) {
        return KS_MLDSA_INVALID_SIGNATURE;
    }
    static const uint8_t empty[1] = {0};
    return set->verify(sig, sig_len, msg_len ? msg : empty, msg_len, pk) == 0 ? KS_MLDSA_OK
                                                                           : KS_MLDSA_INVALID_SIGNATURE;
}

int ks_mldsa_public_key(int level, uint8_t *pk, size_t pk_len, const uint8_t *sk, size_t sk_len) {
    const parameter_set_t *set = find(level);
    if (set == NULL) return KS_MLDSA_ERR_LEVEL;
    if (pk == NULL || sk == NULL || pk_len != set->sizes.public_key_bytes || sk_len != set->sizes.secret_key_bytes) {
        return KS_MLDSA_ERR_LENGTH;
    }
    /* Any nonzero result from the derivation means the secret key failed its checks; pk is zeroed
       before returning. */
    if (set->derive(pk, sk) != 0) {
        memset(pk, 0, pk_len);
        return KS_MLDSA_ERR_SECRET_KEY;
    }
    return KS_MLDSA_OK;
}

/* Any code not listed, KS_MLDSA_ERR_INTERNAL included, maps to "internal error"; the strings are
   static. */
const char *ks_mldsa_strerror(int code) {
    switch (code) {
        case KS_MLDSA_OK: return "success";
        case KS_MLDSA_INVALID_SIGNATURE: return "invalid signature";
        case KS_MLDSA_ERR_LEVEL: return "unknown level";
        case KS_MLDSA_ERR_LENGTH: return "wrong length";
        case KS_MLDSA_ERR_SECRET_KEY: return "malformed secret key";
        case KS_MLDSA_ERR_RANDOM: return "randomness source failed";
        default: return "internal error";
    }
}
