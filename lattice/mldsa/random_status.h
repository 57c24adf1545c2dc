#ifndef KS_RANDOM_STATUS_H
#define KS_RANDOM_STATUS_H

/* Clears, then reports, a failure of the randomness source on this thread. */
void ks_random_reset(void);
int ks_random_failed(void);

#endif
