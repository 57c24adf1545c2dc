"""Throughput of the lattice module through its Python API, per level."""
import time

import lattice


def ops_per_second(op):
    count, start = 0, time.perf_counter()
    while True:
        for _ in range(20):
            op()
        count += 20
        elapsed = time.perf_counter() - start
        if elapsed >= 1.0:
            return count / elapsed


def main():
    print("lattice (Python API)")
    print(f"{'level':<10} {'keygen/s':>12} {'sign/s':>12} {'verify/s':>12}")
    message = b"B" * 256
    for level in lattice.LatticeLevel:
        signer = lattice.LatticeSigner.generate(level)
        verifier = lattice.LatticeVerifier(signer.public_key, level)
        signature = signer.sign(message)
        keygen = ops_per_second(lambda: lattice.LatticeSigner.generate(level))
        sign = ops_per_second(lambda: signer.sign(message))
        verify = ops_per_second(lambda: verifier.verify(message, signature))
        print(f"ML-DSA-{level.value:<3} {keygen:12.0f} {sign:12.0f} {verify:12.0f}")


if __name__ == "__main__":
    main()
