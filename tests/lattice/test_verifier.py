"""LatticeVerifier: answers true or false, never an ordinary error."""
import base64
import binascii
import unittest

from lattice import LatticeLevel, LatticeSigner, LatticeVerifier
from support import SIZES, flip


class VerifierTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.signer = LatticeSigner.generate(65)
        cls.message = b"the signed message"
        cls.signature = cls.signer.sign(cls.message)
        cls.verifier = LatticeVerifier(cls.signer.public_key)


class ConstructionTest(VerifierTestCase):
    def test_defaults_and_levels_as_given(self):
        self.assertIs(self.verifier.level, LatticeLevel.LEVEL_65)
        self.assertEqual(self.verifier.algorithm, "ML-DSA-65")
        self.assertEqual(self.verifier._sig.mechanism, "Dilithium3")
        plain = LatticeVerifier(b"pk", 44)
        self.assertIs(type(plain.level), int)
        self.assertEqual((plain.algorithm, plain._sig.mechanism), ("ML-DSA-44", "Dilithium2"))

    def test_public_key_is_kept_unchecked(self):
        for key in (b"", "text", None):
            self.assertIs(LatticeVerifier(key)._public_key, key)

    def test_unknown_level(self):
        for make in (lambda: LatticeVerifier(b"pk", 99), lambda: LatticeVerifier.from_b64("cGs=", 99)):
            with self.assertRaises(KeyError) as caught:
                make()
            self.assertEqual(caught.exception.args, (99,))
        verifier = LatticeVerifier(b"pk")
        verifier.level = 99
        with self.assertRaises(KeyError):
            verifier.algorithm

    def test_from_b64(self):
        text = base64.b64encode(self.signer.public_key).decode()
        wrapped = "\n".join(text[i:i + 76] for i in range(0, len(text), 76))
        for given in (text, wrapped, text.encode()):
            verifier = LatticeVerifier.from_b64(given)
            self.assertEqual(verifier._public_key, self.signer.public_key)
            self.assertTrue(verifier.verify(self.message, self.signature))

        class Mine(LatticeVerifier):
            pass

        self.assertIs(type(Mine.from_b64(text, level=LatticeLevel.LEVEL_65)), Mine)

    def test_from_b64_refusals_are_the_host_decoder_errors(self):
        for text in ("cGs", "cGsxY"):
            with self.assertRaises(binascii.Error) as caught:
                LatticeVerifier.from_b64(text)
            with self.assertRaises(binascii.Error) as expected:
                base64.b64decode(text)
            self.assertEqual(str(caught.exception), str(expected.exception))

    def test_from_b64_refusals(self):
        for text, error in (("cGs", ValueError), ("cGsxY", ValueError), ("cGs=\u00e9", ValueError),
                            (5, TypeError)):
            with self.subTest(text=text), self.assertRaises(error):
                LatticeVerifier.from_b64(text)


class VerifyTest(VerifierTestCase):
    def test_valid_and_changed_inputs(self):
        v, m, s = self.verifier, self.message, self.signature
        self.assertIs(v.verify(m, s), True)
        self.assertIs(v.verify(bytearray(m), memoryview(s)), True)
        cases = {"changed message": (flip(m, 3), s), "changed signature": (m, flip(s, 100)),
                 "empty signature": (m, b""), "short signature": (m, s[:-1]), "long signature": (m, s + b"\0"),
                 "message as text": (m.decode(), s), "signature as text": (m, "sig"), "none": (None, None)}
        for name, (message, signature) in cases.items():
            self.assertIs(v.verify(message, signature), False, name)

    def test_wrong_public_key_or_level_answers_false(self):
        other = LatticeSigner.generate(65)
        self.assertFalse(LatticeVerifier(other.public_key).verify(self.message, self.signature))
        self.assertFalse(LatticeVerifier(self.signer.public_key[:-1]).verify(self.message, self.signature))
        self.assertFalse(LatticeVerifier("text").verify(self.message, self.signature))
        self.assertFalse(LatticeVerifier(self.signer.public_key, 44).verify(self.message, self.signature))

    def test_verify_b64(self):
        text = base64.b64encode(self.signature).decode()
        self.assertTrue(self.verifier.verify_b64(self.message, text))
        self.assertTrue(self.verifier.verify_b64(self.message, "\n".join(text[i:i + 64] for i in range(0, len(text), 64))))
        for bad in ("", text[:-4] + "A", text + "A", "\u00e9" + text, 12):
            self.assertIs(self.verifier.verify_b64(self.message, bad), False)

    def test_ordinary_errors_answer_false_others_pass_through(self):
        class Raising:
            def __init__(self, error):
                self.error = error

            def verify(self, *args):
                raise self.error

        verifier = LatticeVerifier(b"pk")
        verifier._sig = Raising(RuntimeError("boom"))
        self.assertIs(verifier.verify(b"m", b"s"), False)
        del verifier._sig
        self.assertIs(verifier.verify(b"m", b"s"), False)
        verifier._sig = Raising(KeyboardInterrupt())
        with self.assertRaises(KeyboardInterrupt):
            verifier.verify(b"m", b"s")
        with self.assertRaises(KeyboardInterrupt):
            verifier.verify_b64(b"m", "c2ln")

    def test_library_answer_is_returned_as_it_comes(self):
        class Answer:
            def verify(self, message, signature, public_key):
                return (message, signature, public_key)

        verifier = LatticeVerifier(b"pk")
        verifier._sig = Answer()
        self.assertEqual(verifier.verify(b"m", b"s"), (b"m", b"s", b"pk"))

    def test_verify_b64_uses_the_instance_verify(self):
        class Mine(LatticeVerifier):
            def verify(self, message, signature):
                return ("mine", signature)

        self.assertEqual(Mine(b"pk").verify_b64(b"m", "+/8="), ("mine", b"\xfb\xff"))

    def test_every_level(self):
        for level, (pk_size, _, sig_size) in SIZES.items():
            signer = LatticeSigner.generate(level)
            signature = signer.sign(b"m")
            self.assertEqual((len(signer.public_key), len(signature)), (pk_size, sig_size))
            self.assertTrue(LatticeVerifier(signer.public_key, level).verify(b"m", signature))
            self.assertTrue(LatticeVerifier.from_b64(signer.export_keypair().public_key_b64(), level)
                            .verify_b64(b"m", signer.sign_b64(b"m")))


if __name__ == "__main__":
    unittest.main()
