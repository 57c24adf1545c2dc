/*
 * Public key of an ML-DSA secret key, compiled once per parameter set with
 * KS_MLDSA_LEVEL set to 44, 65 or 87 and that set's PQClean headers.
 *
 * The secret key holds rho, tr, s1, s2 and t0 but not t1. Recomputing
 * t = A*s1 + s2 as key generation does gives t1 (hence the public key) and
 * t0; the key is accepted only when it is the one key generation would have
 * written: coefficients of s1 and s2 within +-eta, t0 equal to the low bits
 * of t, and tr equal to the hash of the recomputed public key.
 */
#include <openssl/crypto.h>
#include <stdint.h>

#include "derive_public_key.h"
#include "fips202.h"
#include "packing.h"
#include "params.h"
#include "poly.h"
#include "polyvec.h"

#define KS_CAT3(a, b, c) a##b##c
#define KS_XCAT3(a, b, c) KS_CAT3(a, b, c)
#define NS(name) KS_XCAT3(PQCLEAN_MLDSA, KS_MLDSA_LEVEL, _CLEAN_##name)
#define KS_DERIVE KS_XCAT3(ks_mldsa, KS_MLDSA_LEVEL, _derive_public_key)

static int poly_within_eta(const poly *p) {
    int ok = 1;
    for (unsigned i = 0; i < N; ++i) {
        ok &= (p->coeffs[i] >= -ETA) & (p->coeffs[i] <= ETA);
    }
    return ok;
}

static int poly_equal(const poly *a, const poly *b) {
    int32_t diff = 0;
    for (unsigned i = 0; i < N; ++i) {
        diff |= a->coeffs[i] ^ b->coeffs[i];
    }
    return diff == 0;
}

int KS_DERIVE(uint8_t *pk, const uint8_t *sk) {
    uint8_t rho[SEEDBYTES], tr[TRBYTES], key[SEEDBYTES], tr_check[TRBYTES];
    polyvecl mat[K];
    polyvecl s1, s1hat;
    polyveck s2, t0, t1, t0_check;
    int ok = 1;

    NS(unpack_sk)(rho, tr, key, &t0, &s1, &s2, sk);
    for (unsigned i = 0; i < L; ++i) ok &= poly_within_eta(&s1.vec[i]);
    for (unsigned i = 0; i < K; ++i) ok &= poly_within_eta(&s2.vec[i]);

    NS(polyvec_matrix_expand)(mat, rho);
    s1hat = s1;
    NS(polyvecl_ntt)(&s1hat);
    NS(polyvec_matrix_pointwise_montgomery)(&t1, mat, &s1hat);
    NS(polyveck_reduce)(&t1);
    NS(polyveck_invntt_tomont)(&t1);
    NS(polyveck_add)(&t1, &t1, &s2);
    NS(polyveck_caddq)(&t1);
    NS(polyveck_power2round)(&t1, &t0_check, &t1);
    NS(pack_pk)(pk, rho, &t1);

    for (unsigned i = 0; i < K; ++i) ok &= poly_equal(&t0.vec[i], &t0_check.vec[i]);
    shake256(tr_check, TRBYTES, pk, NS(CRYPTO_PUBLICKEYBYTES));
    ok &= CRYPTO_memcmp(tr, tr_check, TRBYTES) == 0;

    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(&s1, sizeof s1);
    OPENSSL_cleanse(&s1hat, sizeof s1hat);
    OPENSSL_cleanse(&s2, sizeof s2);
    OPENSSL_cleanse(&t0, sizeof t0);
    OPENSSL_cleanse(&t0_check, sizeof t0_check);
    return ok ? 0 : -1;
}
