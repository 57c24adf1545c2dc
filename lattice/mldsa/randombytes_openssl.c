/* PQClean's randomness hook, served by OpenSSL's CSPRNG. PQClean ignores the
 * hook's result, so a failure is also recorded for the caller to check. */
#include <openssl/rand.h>
#include <string.h>

#include "randombytes.h"
#include "random_status.h"

static _Thread_local int random_failed;

int randombytes(uint8_t *output, size_t n) {
    while (n > 0) {
        int chunk = n > (1u << 30) ? (1 << 30) : (int)n;
        if (RAND_bytes(output, chunk) != 1) {
            memset(output, 0, n);
            random_failed = 1;
            return -1;
        }
        output += chunk;
        n -= (size_t)chunk;
    }
    return 0;
}

void ks_random_reset(void) { random_failed = 0; }

int ks_random_failed(void) { return random_failed; }
