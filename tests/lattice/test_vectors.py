"""Wycheproof ML-DSA vectors (pure ML-DSA, empty context)."""
import unittest

from lattice import LatticeSigner, LatticeVerifier
from support import LEVELS
from vector_files import load_vectors


def applicable(test):
    # Tests with a context string, or that sign a precomputed mu, are for
    # other interfaces than pure ML-DSA with the empty context.
    return "ctx" not in test and "Internal" not in test["flags"] and "msg" in test


class VerifyVectorsTest(unittest.TestCase):
    def test_every_verify_vector_gives_its_answer(self):
        for level in LEVELS:
            data = load_vectors("mldsa", f"mldsa_{level}_verify_test.json")
            checked = 0
            for group in data["testGroups"]:
                verifier = LatticeVerifier(bytes.fromhex(group["publicKey"]), level)
                for test in group["tests"]:
                    if not applicable(test):
                        continue
                    expected = test["result"] == "valid"
                    got = verifier.verify(bytes.fromhex(test["msg"]), bytes.fromhex(test["sig"]))
                    self.assertIs(got, expected, f"ML-DSA-{level} tcId {test['tcId']}: {test['comment']}")
                    checked += 1
            self.assertGreater(checked, 0)


class SignVectorsTest(unittest.TestCase):
    def test_secret_keys_build_signers_or_are_refused(self):
        for level in LEVELS:
            data = load_vectors("mldsa", f"mldsa_{level}_sign_noseed_test.json")
            for group in data["testGroups"]:
                secret = bytes.fromhex(group["privateKey"])
                flags = {flag for test in group["tests"] for flag in test["flags"]}
                if flags & {"InvalidPrivateKey", "IncorrectPrivateKeyLength"}:
                    with self.assertRaises(ValueError, msg=f"ML-DSA-{level} {sorted(flags)}"):
                        LatticeSigner(secret, level)
                    continue
                signer = LatticeSigner(secret, level)
                public_key = bytes.fromhex(group["publicKey"])
                self.assertEqual(signer.public_key, public_key, f"ML-DSA-{level}")
                verifier = LatticeVerifier(public_key, level)
                for test in group["tests"]:
                    if not applicable(test):
                        continue
                    message = bytes.fromhex(test["msg"])
                    # Hedged signing differs from the vector's signature; both must verify.
                    self.assertTrue(verifier.verify(message, signer.sign(message)), test["tcId"])
                    self.assertTrue(verifier.verify(message, bytes.fromhex(test["sig"])), test["tcId"])


if __name__ == "__main__":
    unittest.main()
