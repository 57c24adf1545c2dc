"""The module's callables as the host sees them: signatures that inspect and
help() read, and argument errors that never repeat a value."""
import inspect
import pydoc
import unittest

import lattice
from common.public_callables import assert_signatures
from lattice import LatticeFallback, LatticeKeyPair, LatticeLevel, LatticeSigner, LatticeVerifier

SECRET = b"secret-key-material-7f3e9a"


class SignatureTest(unittest.TestCase):
    def test_every_public_callable_has_its_signature(self):
        level = "level=<LatticeLevel.LEVEL_65: 65>"
        cases = [
            (LatticeSigner, f"(private_key, {level}, key_id=None)"),
            (LatticeSigner.generate, f"({level}, key_id=None)"),
            (LatticeSigner._generate_key_id, "(key_bytes)"),
            (LatticeSigner.public_key.fget, "(self)"),
            (LatticeSigner.algorithm.fget, "(self)"),
            (LatticeSigner.sign, "(self, message)"),
            (LatticeSigner.sign_b64, "(self, message)"),
            (LatticeSigner.export_keypair, "(self)"),
            (LatticeVerifier, f"(public_key, {level})"),
            (LatticeVerifier.from_b64, f"(public_key_b64, {level})"),
            (LatticeVerifier.verify, "(self, message, signature)"),
            (LatticeVerifier.verify_b64, "(self, message, signature_b64)"),
            (LatticeKeyPair.public_key_b64, "(self)"),
            (LatticeKeyPair.private_key_b64, "(self)"),
            (LatticeKeyPair.algorithm.fget, "(self)"),
            (LatticeFallback.is_available, "()"),
            (LatticeFallback.get_warning, "()"),
        ]
        must_find = ("LatticeSigner.__init__", "LatticeSigner.generate", "LatticeSigner.public_key",
                     "LatticeVerifier.from_b64", "LatticeKeyPair.public_key_b64", "LatticeFallback.get_warning")
        assert_signatures(self, lattice, must_find, cases)
        # The default is the member itself, not a copy of its value.
        for obj in (LatticeSigner, LatticeSigner.generate, LatticeVerifier, LatticeVerifier.from_b64):
            self.assertIs(inspect.signature(obj).parameters["level"].default, LatticeLevel.LEVEL_65)

    def test_help_shows_the_constructors_by_their_own_name(self):
        for cls in (LatticeSigner, LatticeVerifier):
            text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
            self.assertIn("__init__(self, ", text)
            self.assertNotIn("init(...)", text)


class ArgumentErrorTest(unittest.TestCase):
    def test_refusals_name_the_callable_and_never_a_value(self):
        signer = LatticeSigner.generate(44)
        verifier = LatticeVerifier(signer.public_key, 44)
        pair = signer.export_keypair()
        cases = [
            ("LatticeSigner.__init__", lambda: LatticeSigner()),
            ("LatticeSigner.__init__", lambda: LatticeSigner(SECRET, 44, "kid", SECRET)),
            ("LatticeSigner.__init__", lambda: LatticeSigner(SECRET, private_key=SECRET)),
            ("LatticeSigner.__init__", lambda: LatticeSigner(SECRET, secret=SECRET)),
            ("LatticeSigner.generate", lambda: LatticeSigner.generate(44, "kid", SECRET)),
            ("LatticeSigner._generate_key_id", lambda: LatticeSigner._generate_key_id(key=SECRET)),
            ("LatticeSigner.sign", lambda: signer.sign()),
            ("LatticeSigner.sign_b64", lambda: signer.sign_b64(SECRET, SECRET)),
            ("LatticeSigner.export_keypair", lambda: signer.export_keypair(SECRET)),
            ("LatticeVerifier.__init__", lambda: LatticeVerifier(SECRET, 44, SECRET)),
            ("LatticeVerifier.from_b64", lambda: LatticeVerifier.from_b64(SECRET.decode(), key=SECRET)),
            ("LatticeVerifier.verify", lambda: verifier.verify(SECRET)),
            ("LatticeVerifier.verify_b64", lambda: verifier.verify_b64(SECRET, SECRET, SECRET)),
            ("LatticeKeyPair.private_key_b64", lambda: pair.private_key_b64(SECRET)),
            ("LatticeKeyPair.__repr__", lambda: LatticeKeyPair.__repr__(pair, SECRET)),
            ("LatticeFallback.is_available", lambda: LatticeFallback.is_available(SECRET)),
            ("LatticeFallback.get_warning", lambda: LatticeFallback.get_warning(text=SECRET)),
            ("SignatureContext.sign", lambda: signer._sig.sign(SECRET, SECRET)),
            ("SignatureContext.verify", lambda: signer._sig.verify(SECRET, SECRET)),
        ]
        for name, call in cases:
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as caught:
                    call()
                error = caught.exception
                self.assertTrue(str(error).startswith(f"{name}() "), str(error))
                for shown in (str(error), repr(error)):
                    self.assertNotIn(SECRET.decode(), shown)


if __name__ == "__main__":
    unittest.main()
