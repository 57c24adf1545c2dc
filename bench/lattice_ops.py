"""Throughput of the lattice module through its Python API, per level, and
LatticeSigner.generate against the bare library's key generation. Each figure
is the best of several rounds (bench/speed/timing.py)."""
import ctypes
import os
import sys

import lattice

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "speed"))
from timing import best_of  # noqa: E402

ROUNDS = 7
ROUND_SECONDS = 0.1
GENERATE_TARGET = 0.9


class Sizes(ctypes.Structure):
    _fields_ = [("public_key_bytes", ctypes.c_size_t), ("secret_key_bytes", ctypes.c_size_t),
                ("signature_bytes", ctypes.c_size_t)]


def bare_keygen(library, level):
    """One key generation of the library the module loads, called through
    ctypes (its call costs well under a microsecond) into reused buffers."""
    sizes = Sizes()
    if library.ks_mldsa_sizes(int(level), ctypes.byref(sizes)) != 0:
        raise RuntimeError(f"the library refused level {level}")
    pk = ctypes.create_string_buffer(sizes.public_key_bytes)
    sk = ctypes.create_string_buffer(sizes.secret_key_bytes)

    def keygen():
        if library.ks_mldsa_keypair(int(level), pk, len(pk), sk, len(sk)) != 0:
            raise RuntimeError("key generation failed")

    return keygen


def open_library():
    """The ML-DSA library that the module loads, from the module's folder."""
    library = ctypes.CDLL(os.path.join(os.path.dirname(lattice.__file__), "libkestovar_mldsa.so"))
    library.ks_mldsa_sizes.argtypes = [ctypes.c_int, ctypes.POINTER(Sizes)]
    library.ks_mldsa_keypair.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                         ctypes.c_size_t]
    return library


def generate_against_bare_library():
    library = open_library()
    print(f"LatticeSigner.generate vs the bare library's key generation (best of {ROUNDS} rounds;"
          f" ratio = bare time / generate time, target >= {GENERATE_TARGET}x)")
    print(f"{'level':<10} {'generate us':>12} {'bare us':>12} {'ratio':>8}")
    for level in lattice.LatticeLevel:
        bare = bare_keygen(library, level)
        generate = lambda: lattice.LatticeSigner.generate(level)  # noqa: E731
        # The two take turns, so that drift in clock speed hits both alike.
        ours, theirs = best_of([generate, bare], ROUNDS, ROUND_SECONDS)
        ratio = theirs / ours
        flag = "" if ratio >= GENERATE_TARGET else "  below target"
        print(f"ML-DSA-{level.value:<3} {ours * 1e6:12.1f} {theirs * 1e6:12.1f} {ratio:7.2f}x{flag}")


def main():
    print(f"lattice (Python API, best of {ROUNDS} rounds)")
    print(f"{'level':<10} {'keygen/s':>12} {'sign/s':>12} {'verify/s':>12}")
    message = b"B" * 256
    for level in lattice.LatticeLevel:
        signer = lattice.LatticeSigner.generate(level)
        verifier = lattice.LatticeVerifier(signer.public_key, level)
        signature = signer.sign(message)
        seconds = best_of([lambda: lattice.LatticeSigner.generate(level), lambda: signer.sign(message),
                           lambda: verifier.verify(message, signature)], ROUNDS, ROUND_SECONDS)
        keygen, sign, verify = (1 / s for s in seconds)
        print(f"ML-DSA-{level.value:<3} {keygen:12.0f} {sign:12.0f} {verify:12.0f}")
    print()
    generate_against_bare_library()


if __name__ == "__main__":
    main()
