"""LatticeKeyPair: a plain record made by the host's dataclasses."""
import dataclasses
import unittest

import lattice
from lattice import LatticeKeyPair, LatticeLevel


def pair(**changes):
    fields = dict(public_key=b"\x01\x02\x03", private_key=b"secret-key-bytes", level=LatticeLevel.LEVEL_65,
                  key_id="ks-1")
    fields.update(changes)
    return LatticeKeyPair(**fields)


class RecordTest(unittest.TestCase):
    def test_is_a_dataclass_with_four_fields_in_order(self):
        record = pair()
        self.assertTrue(dataclasses.is_dataclass(LatticeKeyPair))
        self.assertEqual([f.name for f in dataclasses.fields(record)],
                         ["public_key", "private_key", "level", "key_id"])
        self.assertEqual(dataclasses.asdict(record), {"public_key": b"\x01\x02\x03",
                                                      "private_key": b"secret-key-bytes",
                                                      "level": LatticeLevel.LEVEL_65, "key_id": "ks-1"})
        self.assertEqual(LatticeKeyPair.__module__, "lattice")

    def test_constructor_stores_values_unchanged(self):
        key = bytearray(b"sk")
        record = LatticeKeyPair(b"pk", key, 65, "id")
        self.assertIs(record.private_key, key)
        self.assertIs(type(record.level), int)
        for bad_call in (lambda: LatticeKeyPair(b"pk", b"sk", 65),
                         lambda: LatticeKeyPair(b"pk", b"sk", 65, "id", public_key=b"x"),
                         lambda: LatticeKeyPair(b"pk", b"sk", 65, "id", colour="red")):
            with self.assertRaises(TypeError):
                bad_call()

    def test_equality_by_class_and_fields(self):
        self.assertEqual(pair(level=65), pair(level=LatticeLevel.LEVEL_65))
        other = pair()
        other.key_id = "ks-2"
        self.assertNotEqual(pair(), other)
        self.assertNotEqual(pair(), dataclasses.asdict(pair()))

        class Derived(LatticeKeyPair):
            pass

        self.assertNotEqual(pair(), Derived(**dataclasses.asdict(pair())))

    def test_no_ordering_and_not_hashable(self):
        with self.assertRaises(TypeError):
            pair() < pair()
        with self.assertRaises(TypeError):
            {pair(): 1}

    def test_representation_hides_the_secret_key(self):
        text = repr(pair(level=65))
        self.assertEqual(text, "LatticeKeyPair(public_key=b'\\x01\\x02\\x03', private_key=<redacted: 16 bytes>, "
                               "level=65, key_id='ks-1')")
        self.assertNotIn("secret", text)
        self.assertIn("level=<LatticeLevel.LEVEL_87: 87>", repr(pair(level=LatticeLevel.LEVEL_87)))
        self.assertIn("private_key=<redacted>", repr(pair(private_key=None)))

    def test_representation_of_a_record_that_contains_itself(self):
        record = pair()
        record.key_id = [record]
        self.assertIn("key_id=[...]", repr(record))


class AccessorsTest(unittest.TestCase):
    def test_algorithm_follows_the_level(self):
        record = pair(level=44)
        self.assertEqual(record.algorithm, "ML-DSA-44")
        record.level = LatticeLevel.LEVEL_87
        self.assertEqual(record.algorithm, "ML-DSA-87")
        with self.assertRaises(AttributeError):
            record.algorithm = "ML-DSA-65"
        with self.assertRaises(AttributeError):
            del record.algorithm

    def test_unknown_level_fails_only_the_algorithm(self):
        record = pair(level=66)
        with self.assertRaises(KeyError) as caught:
            record.algorithm
        self.assertEqual(caught.exception.args, (66,))
        self.assertIn("level=66", repr(record))
        self.assertEqual(record.public_key_b64(), "AQID")

    def test_base64_encoders(self):
        self.assertEqual(pair().public_key_b64(), "AQID")
        self.assertEqual(pair().private_key_b64(), "c2VjcmV0LWtleS1ieXRlcw==")
        self.assertEqual(pair(public_key=b"").public_key_b64(), "")
        self.assertEqual(pair(public_key=bytearray(b"\xfb\xff")).public_key_b64(), "+/8=")
        # Only one contiguous buffer is taken, as by the host's encoder.
        with self.assertRaises(BufferError):
            pair(public_key=memoryview(b"abcdef")[::2]).public_key_b64()
        for not_bytes in ("text", None, 5):
            with self.assertRaises(TypeError):
                pair(public_key=not_bytes).public_key_b64()

    def test_the_table_is_read_at_each_access(self):
        saved = dict(lattice.LATTICE_ALG_NAMES)
        try:
            lattice.LATTICE_ALG_NAMES[LatticeLevel.LEVEL_65] = "changed"
            self.assertEqual(pair().algorithm, "changed")
        finally:
            lattice.LATTICE_ALG_NAMES.update(saved)


if __name__ == "__main__":
    unittest.main()
