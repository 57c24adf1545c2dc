"""LatticeSigner: key generation, key identifiers, signing, public keys."""
import base64
import hashlib
import threading
import unittest

import lattice
from lattice import LatticeLevel, LatticeSigner, LatticeVerifier
from support import LEVELS, SIZES, flip


class SignerTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.signers = {level: LatticeSigner.generate(level) for level in LEVELS}


class GenerateTest(SignerTestCase):
    def test_generate_at_every_level(self):
        for level, signer in self.signers.items():
            pk, sk, sig = SIZES[level]
            self.assertIs(type(signer), LatticeSigner)
            self.assertEqual(signer.level, level)
            self.assertEqual(signer.algorithm, f"ML-DSA-{level}")
            self.assertEqual((len(signer.public_key), len(signer._private_key)), (pk, sk))
            self.assertEqual(len(signer.sign(b"x")), sig)

    def test_default_level_is_the_member_65(self):
        signer = LatticeSigner.generate()
        self.assertIs(signer.level, LatticeLevel.LEVEL_65)
        self.assertEqual(signer._sig.mechanism, "Dilithium3")

    def test_generate_with_key_id_on_a_derived_class(self):
        class Mine(LatticeSigner):
            pass

        signer = Mine.generate(LatticeLevel.LEVEL_87, key_id="kid-87")
        self.assertIs(type(signer), Mine)
        self.assertEqual((signer.level, signer.key_id, signer.algorithm), (87, "kid-87", "ML-DSA-87"))
        self.assertEqual(signer._sig.mechanism, "Dilithium5")

    def test_generate_refuses_unknown_levels_before_making_a_key(self):
        for level in (99, "65", None):
            with self.assertRaises(KeyError):
                LatticeSigner.generate(level)
        with self.assertRaises(TypeError):
            LatticeSigner.generate([65])

    def test_generated_keys_differ(self):
        self.assertNotEqual(LatticeSigner.generate(44)._private_key, LatticeSigner.generate(44)._private_key)


class DerivedConstructorTest(unittest.TestCase):
    """generate hands its own key pair to the constructor it calls; a derived
    constructor still runs, and whatever key it passes on is checked unless
    it is that very key."""

    def assert_sound(self, signer, level):
        """The signer's public key is the one its secret key derives, and it
        verifies what the signer signs."""
        rebuilt = LatticeSigner(bytes(signer._private_key), level, key_id="kid")
        self.assertEqual(signer.public_key, rebuilt.public_key)
        self.assertTrue(LatticeVerifier(signer.public_key, level).verify(b"m", signer.sign(b"m")))

    def test_derived_constructor_gets_the_generated_key_positionally(self):
        seen = []

        class Mine(LatticeSigner):
            def __init__(self, *args, **kwargs):
                seen.append((args, kwargs))
                super().__init__(*args, **kwargs)

        signer = Mine.generate(44, "kid")
        [(args, kwargs)] = seen
        self.assertEqual((len(args), kwargs), (3, {}))
        self.assertIs(args[0], signer._private_key)
        self.assertEqual(args[1:], (44, "kid"))
        self.assert_sound(signer, 44)

    def test_equal_copy_of_the_generated_key_is_accepted(self):
        class Copying(LatticeSigner):
            def __init__(self, private_key, level, key_id):
                super().__init__(bytearray(private_key), level, key_id)

        signer = Copying.generate(65)
        self.assertIs(type(signer._private_key), bytearray)
        self.assert_sound(signer, 65)

    def test_other_keys_a_derived_constructor_passes_on_are_checked(self):
        changes = {"tampered": lambda key, level: (flip(key, 64), level),
                   "truncated": lambda key, level: (key[:-1], level),
                   "at another level": lambda key, level: (key, 87)}
        for name, change in changes.items():
            class Changing(LatticeSigner):
                def __init__(self, private_key, level, key_id):
                    super().__init__(*change(private_key, level), key_id)

            with self.subTest(name), self.assertRaises(ValueError):
                Changing.generate(65)

    def test_generate_inside_a_derived_constructor(self):
        class Nesting(LatticeSigner):
            def __init__(self, private_key, level, key_id):
                self.inner = LatticeSigner.generate(level)
                super().__init__(private_key, level, key_id)

        outer = Nesting.generate(44)
        self.assertNotEqual(outer._private_key, outer.inner._private_key)
        self.assert_sound(outer, 44)
        self.assert_sound(outer.inner, 44)


class KeyIdTest(SignerTestCase):
    def test_derived_key_id(self):
        self.assertEqual(LatticeSigner._generate_key_id(b"abc"), "ks-lattice-ba7816bf8f01cfea")
        secret = self.signers[44]._private_key
        expected = "ks-lattice-" + hashlib.sha256(secret).hexdigest()[:16]
        for key_id in (None, "", 0, False):
            self.assertEqual(LatticeSigner(secret, 44, key_id).key_id, expected)
        # The level takes no part in it.
        self.assertEqual(LatticeSigner._generate_key_id(secret), expected)

    def test_truthy_key_id_is_kept_as_given(self):
        marker = ("any", "value")
        self.assertIs(LatticeSigner(self.signers[65]._private_key, key_id=marker).key_id, marker)

    def test_digest_refuses_what_it_cannot_hash(self):
        for value, message in (("text", "Strings must be encoded before hashing"),
                               (5, "object supporting the buffer API required")):
            with self.assertRaises(TypeError) as caught:
                LatticeSigner._generate_key_id(value)
            self.assertEqual(str(caught.exception), message)
        with self.assertRaises(BufferError):
            LatticeSigner._generate_key_id(memoryview(b"abcdef")[::2])

    def test_argument_errors_do_not_show_the_secret_key(self):
        secret = self.signers[65]._private_key
        calls = (("__init__", lambda: LatticeSigner(secret, 65, "kid", "extra")),
                 ("_generate_key_id", lambda: LatticeSigner._generate_key_id(secret, 1)),
                 ("generate", lambda: LatticeSigner.generate(65, "kid", secret)),
                 ("sign", lambda: self.signers[65].sign(secret, secret)))
        for name, call in calls:
            with self.assertRaises(TypeError) as caught:
                call()
            self.assertTrue(str(caught.exception).startswith(f"LatticeSigner.{name}() "), str(caught.exception))
            self.assertNotIn(repr(secret)[2:40], str(caught.exception))

    def test_instance_key_id_hook_is_used(self):
        class Mine(LatticeSigner):
            def _generate_key_id(self, key_bytes):
                return "mine"

        self.assertEqual(Mine(self.signers[65]._private_key).key_id, "mine")


class ConstructorTest(SignerTestCase):
    def test_level_is_kept_as_given(self):
        secret = self.signers[65]._private_key
        plain = LatticeSigner(secret, 65)
        self.assertIs(type(plain.level), int)
        self.assertEqual(plain.algorithm, "ML-DSA-65")
        self.assertEqual(plain._sig.mechanism, "Dilithium3")
        self.assertIs(plain.export_keypair().level, plain.level)
        self.assertIs(LatticeSigner(secret).export_keypair().level, LatticeLevel.LEVEL_65)

    def test_private_key_is_the_same_object(self):
        secret = bytearray(self.signers[44]._private_key)
        self.assertIs(LatticeSigner(secret, 44)._private_key, secret)

    def test_unknown_level(self):
        secret = self.signers[65]._private_key
        with self.assertRaises(KeyError) as caught:
            LatticeSigner(secret, 99)
        self.assertEqual(caught.exception.args, (99,))
        # Without a key identifier the digest runs first and fails first.
        with self.assertRaises(TypeError):
            LatticeSigner("not bytes", 99)

    def test_failed_lookup_leaves_the_first_three_attributes(self):
        signer = LatticeSigner.__new__(LatticeSigner)
        with self.assertRaises(KeyError):
            LatticeSigner.__init__(signer, self.signers[65]._private_key, 99)
        self.assertEqual(set(vars(signer)), {"level", "key_id", "_private_key"})

    def test_secret_keys_that_do_not_fit_are_refused(self):
        for level in LEVELS:
            secret = self.signers[level]._private_key
            other_level = 44 if level != 44 else 65
            bad_keys = {"short": secret[:-1], "long": secret + b"\0", "empty": b"",
                        "other level": self.signers[other_level]._private_key,
                        "tampered tr": flip(secret, 64), "tampered t0": flip(secret, len(secret) - 1),
                        "s1 out of range": secret[:128] + b"\xff" + secret[129:]}
            for name, key in bad_keys.items():
                with self.subTest(level=level, key=name), self.assertRaises(ValueError):
                    LatticeSigner(key, level, key_id="kid")

    def test_secret_key_of_another_type(self):
        with self.assertRaises(TypeError):
            LatticeSigner("text", 65, key_id="kid")


class SigningTest(SignerTestCase):
    def test_signatures_verify_and_fail_once_a_byte_changes(self):
        for level, signer in self.signers.items():
            verifier = LatticeVerifier(signer.public_key, level)
            for message in (b"", b"message", bytes(range(256)) * 40):
                signature = signer.sign(message)
                self.assertTrue(verifier.verify(message, signature))
                self.assertFalse(verifier.verify(message + b"!", signature))
                self.assertFalse(verifier.verify(message, flip(signature, len(signature) // 3)))

    def test_sign_takes_any_bytes_like_message(self):
        signer = self.signers[44]
        verifier = LatticeVerifier(signer.public_key, 44)
        self.assertTrue(verifier.verify(b"abc", signer.sign(bytearray(b"abc"))))
        self.assertTrue(verifier.verify(b"abc", signer.sign(memoryview(b"xabc")[1:])))
        with self.assertRaises(TypeError):
            signer.sign("text")

    def test_sign_b64_encodes_what_the_instance_sign_returned(self):
        signer = self.signers[65]
        text = signer.sign_b64(b"m")
        self.assertTrue(LatticeVerifier(signer.public_key).verify(b"m", base64.b64decode(text, validate=True)))

        class Fixed(LatticeSigner):
            def sign(self, message):
                return b"\xfb\xff"

        self.assertEqual(Fixed(signer._private_key).sign_b64(b"m"), "+/8=")

    def test_signer_uses_its_context_even_if_level_changes(self):
        signer = LatticeSigner(self.signers[44]._private_key, 44)
        signer.level = 87
        signature = signer.sign(b"m")
        self.assertEqual(len(signature), SIZES[44][2])
        # The public key follows the current level and refuses a key of another size.
        with self.assertRaises(ValueError):
            signer.public_key

    def test_signing_from_threads(self):
        signer = self.signers[65]
        verifier = LatticeVerifier(signer.public_key)
        results = []

        def work(i):
            message = b"thread %d" % i
            results.append(verifier.verify(message, signer.sign(message)))

        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, [True] * 8)


class PublicKeyAndExportTest(SignerTestCase):
    def test_public_key_is_stable_and_pairs_with_the_secret_key(self):
        # Equality with the key that generation produced is checked by the C++
        # tests, the conformance vectors and the independent implementation.
        for level, signer in self.signers.items():
            rebuilt = LatticeSigner(bytes(signer._private_key), level)
            self.assertEqual(rebuilt.public_key, signer.public_key)
            self.assertEqual(rebuilt.public_key, rebuilt.public_key)
            self.assertTrue(LatticeVerifier(rebuilt.public_key, level).verify(b"m", rebuilt.sign(b"m")))

    def test_public_key_follows_a_reassigned_private_key(self):
        signer = LatticeSigner(self.signers[65]._private_key)
        signer._private_key = self.signers[87]._private_key
        signer.level = 87
        self.assertEqual(signer.public_key, self.signers[87].public_key)
        signer._private_key = "text"
        with self.assertRaises(TypeError):
            signer.public_key

    def test_export_keypair(self):
        signer = self.signers[87]
        first, second = signer.export_keypair(), signer.export_keypair()
        self.assertIsNot(first, second)
        self.assertEqual(first, second)
        self.assertIs(first.private_key, signer._private_key)
        self.assertEqual((first.public_key, first.level, first.key_id, first.algorithm),
                         (signer.public_key, 87, signer.key_id, "ML-DSA-87"))

    def test_export_reads_the_public_key_first(self):
        signer = LatticeSigner(self.signers[65]._private_key)
        signer.level = 99
        with self.assertRaises(KeyError):
            signer.export_keypair()
        with self.assertRaises(KeyError):
            signer.algorithm


class TableChangesTest(SignerTestCase):
    """Callers may change the tables; the library then sees whatever they hold."""

    def setUp(self):
        self.saved = dict(lattice.LATTICE_ALGORITHMS)

    def tearDown(self):
        lattice.LATTICE_ALGORITHMS.clear()
        lattice.LATTICE_ALGORITHMS.update(self.saved)

    def test_mechanism_names_outside_the_three_are_refused(self):
        secret = self.signers[65]._private_key
        for value, error in (("ML-DSA-65", ValueError), ("Dilithium3\0", ValueError), ("", ValueError),
                             (3, TypeError), (None, TypeError), (b"Dilithium3", TypeError)):
            lattice.LATTICE_ALGORITHMS[LatticeLevel.LEVEL_65] = value
            with self.subTest(value=value):
                with self.assertRaises(error):
                    LatticeSigner(secret, key_id="kid")
                with self.assertRaises(error):
                    LatticeSigner.generate()
                with self.assertRaises(error):
                    LatticeVerifier(b"pk")

    def test_a_table_pointing_at_another_mechanism_is_used(self):
        lattice.LATTICE_ALGORITHMS[LatticeLevel.LEVEL_65] = "Dilithium2"
        signer = LatticeSigner.generate()
        self.assertEqual(len(signer._private_key), SIZES[44][1])
        self.assertEqual(signer._sig.mechanism, "Dilithium2")

    def test_table_changed_by_a_derived_constructor_is_followed(self):
        class Switching(LatticeSigner):
            def __init__(self, private_key, level, key_id):
                lattice.LATTICE_ALGORITHMS[LatticeLevel.LEVEL_65] = "Dilithium5"
                super().__init__(private_key, level, key_id)

        # The new key is an ML-DSA-65 key; the constructor now asks for ML-DSA-87.
        with self.assertRaises(ValueError):
            Switching.generate(65)

    def test_availability_flag_is_read_at_each_call(self):
        lattice.OQS_AVAILABLE = False
        try:
            with self.assertRaises(RuntimeError):
                LatticeSigner.generate()
            with self.assertRaises(RuntimeError):
                LatticeVerifier(b"pk")
        finally:
            lattice.OQS_AVAILABLE = True


if __name__ == "__main__":
    unittest.main()
