// Bare C++ throughput of libkestovar_mldsa: key generation, signing and
// verification per level, in operations per second.
#include <chrono>
#include <cstdio>
#include <vector>

#include "ks_mldsa.h"

namespace {

// Calls op in batches of 20, reading the clock once per batch, until at least one second has
// passed. The result is calls over seconds: 3,000 calls in 1.02 s give about 2941 per second.
template <typename Op>
double ops_per_second(Op&& op) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int count = 0;
    double elapsed = 0;
    do {
        for (int i = 0; i < 20; ++i) op();
        count += 20;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 1.0);
    return count / elapsed;
}

}  // namespace

int main() {
    std::printf("lattice (bare C++, libkestovar_mldsa)\n");
    std::printf("%-10s %12s %12s %12s\n", "level", "keygen/s", "sign/s", "verify/s");
    // One fixed 256-byte message is used for every level, so only the level changes between rows.
    const std::vector<std::uint8_t> message(256, 0x42);
    for (const int level : {44, 65, 87}) {
        ks_mldsa_sizes_t sizes{};
        // Sizes each buffer for the current level.
        ks_mldsa_sizes(level, &sizes);
        std::vector<std::uint8_t> pk(sizes.public_key_bytes), sk(sizes.secret_key_bytes), sig(sizes.signature_bytes);
        std::size_t sig_len = 0;
        const double keygen = ops_per_second([&] { ks_mldsa_keypair(level, pk.data(), pk.size(), sk.data(), sk.size()); });
        // Signs with the secret key left by the last keygen call.
        const double sign = ops_per_second([&] {
            ks_mldsa_sign(level, sig.data(), sig.size(), &sig_len, message.data(), message.size(), sk.data(), sk.size());
        });
        // Must follow the signing loop: it checks the last signature with the sig_len that loop
        // set, against the public key of the last keypair.
        const double verify = ops_per_second([&] {
            if (ks_mldsa_verify(level, sig.data(), sig_len, message.data(), message.size(), pk.data(), pk.size()) != 0) {
                std::fprintf(stderr, "verification failed\n");
            }
        });
        std::printf("ML-DSA-%-3d %12.0f %12.0f %12.0f\n", level, keygen, sign, verify);
    }
    return 0;
}
