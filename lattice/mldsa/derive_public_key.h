#ifndef KS_DERIVE_PUBLIC_KEY_H
#define KS_DERIVE_PUBLIC_KEY_H

#include <stdint.h>

/* Writes the public key of sk to pk; 0 when sk passes its checks, -1 when not.
 * Buffers have the parameter set's exact sizes. */
int ks_mldsa44_derive_public_key(uint8_t *pk, const uint8_t *sk);
int ks_mldsa65_derive_public_key(uint8_t *pk, const uint8_t *sk);
int ks_mldsa87_derive_public_key(uint8_t *pk, const uint8_t *sk);

#endif
