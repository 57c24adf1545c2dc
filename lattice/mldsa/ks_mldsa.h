/*
 * kestovar-mldsa: ML-DSA (FIPS 204) signing over PQClean's clean sources.
 *
 * Pure ML-DSA with the empty context, hedged signing, randomness from
 * OpenSSL. A parameter set is selected by its level: 44, 65 or 87 for
 * ML-DSA-44, ML-DSA-65 or ML-DSA-87. Every buffer comes with its length and
 * is never read or written beyond it.
 */
#ifndef KS_MLDSA_H
#define KS_MLDSA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KS_MLDSA_API __attribute__((visibility("default")))

#define KS_MLDSA_OK 0
#define KS_MLDSA_INVALID_SIGNATURE 1     /* verify: the signature does not hold */
#define KS_MLDSA_ERR_LEVEL (-1)          /* not one of the three levels */
#define KS_MLDSA_ERR_LENGTH (-2)         /* a key or output buffer of the wrong length */
#define KS_MLDSA_ERR_SECRET_KEY (-3)     /* a secret key that fails its consistency checks */
#define KS_MLDSA_ERR_RANDOM (-4)         /* the randomness source failed */
#define KS_MLDSA_ERR_INTERNAL (-5)

typedef struct {
    size_t public_key_bytes;
    size_t secret_key_bytes;
    size_t signature_bytes;
} ks_mldsa_sizes_t;

/* The sizes of a level's keys and signatures. */
KS_MLDSA_API int ks_mldsa_sizes(int level, ks_mldsa_sizes_t *sizes);

/* A new key pair; pk_len and sk_len must be the level's sizes. */
KS_MLDSA_API int ks_mldsa_keypair(int level, uint8_t *pk, size_t pk_len, uint8_t *sk, size_t sk_len);

/* Signs msg. sig_cap must hold the level's signature size; *sig_len gets
 * the length written. */
KS_MLDSA_API int ks_mldsa_sign(int level, uint8_t *sig, size_t sig_cap, size_t *sig_len, const uint8_t *msg,
                               size_t msg_len, const uint8_t *sk, size_t sk_len);

/* KS_MLDSA_OK when sig is valid for msg under pk, KS_MLDSA_INVALID_SIGNATURE
 * when it is not (a signature or public key of the wrong length included),
 * a negative code for an unknown level. */
KS_MLDSA_API int ks_mldsa_verify(int level, const uint8_t *sig, size_t sig_len, const uint8_t *msg, size_t msg_len,
                                 const uint8_t *pk, size_t pk_len);

/* Recomputes the public key of a secret key and checks the secret key
 * against it: tr is the hash of that public key, t0 the low bits of
 * t = A*s1 + s2, and s1 and s2 lie within +-eta. */
KS_MLDSA_API int ks_mldsa_public_key(int level, uint8_t *pk, size_t pk_len, const uint8_t *sk, size_t sk_len);

/* A short English text for a result code. */
KS_MLDSA_API const char *ks_mldsa_strerror(int code);

#ifdef __cplusplus
}
#endif

#endif
