"""Keys held in buffers that another thread changes while they are used."""
import sys
import threading
import unittest

from lattice import LatticeSigner, LatticeVerifier


class ChangingSecretKeyTest(unittest.TestCase):
    def test_signers_built_from_a_changing_bytearray_hold_a_sound_key(self):
        level = 44
        first, second = LatticeSigner.generate(level), LatticeSigner.generate(level)
        keys = (first._private_key, second._private_key)
        verifiers = [LatticeVerifier(signer.public_key, level) for signer in (first, second)]
        half = len(keys[0]) // 2
        # A whole key, half of each (refused by the checks), the other key, the other mix.
        states = (keys[0], keys[1][:half] + keys[0][half:], keys[1], keys[0][:half] + keys[1][half:])
        shared = bytearray(keys[0])
        stop = threading.Event()

        def mutate():
            while not stop.is_set():
                for state in states:
                    shared[:] = state

        old_interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-5)
        mutator = threading.Thread(target=mutate)
        mutator.start()
        built = []
        try:
            for _ in range(300):
                try:
                    # A key id is given so that only the constructor's own copy is at stake.
                    built.append(LatticeSigner(shared, level, key_id="kid"))
                except ValueError:
                    pass  # the copy it took was not a sound key
        finally:
            stop.set()
            mutator.join()
            sys.setswitchinterval(old_interval)

        self.assertTrue(built, "no signer could be built while the key changed")
        message = b"signed by a key that passed its checks"
        for signer in built:
            signature = signer.sign(message)
            self.assertTrue(any(v.verify(message, signature) for v in verifiers),
                            "a signer holds a key that is neither of the two sound keys")


if __name__ == "__main__":
    unittest.main()
