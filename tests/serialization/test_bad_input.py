"""Untrusted input for every reading operation: malformed, truncated, very deep.

Each reader answers with an error of the documented kind and never crashes;
the sanitizer build runs this suite too.
"""
import base64
import random
import tracemalloc
import unittest

from serialization import ArtifactSerializer

from fixtures import key_record

DEPTH = 100_000


def compact_of(text):
    return base64.urlsafe_b64encode(text.encode()).decode().rstrip("=")


class DeepNestingTest(unittest.TestCase):
    def test_json_readers(self):
        serializer = ArtifactSerializer(b"k")
        for opener, closer in (("[", "]"), ('{"a":', "}")):
            text = opener * DEPTH + closer * DEPTH
            with self.subTest(opener=opener):
                self.assertRaises(RecursionError, serializer.from_json, text)
                self.assertRaises(RecursionError, serializer.from_compact, compact_of(text))

        # The encrypted reader meets the same depth inside a valid token.
        class Deep(ArtifactSerializer):
            def to_json(self, artifact, indent=2, sort_keys=True):
                return "[" * DEPTH + "]" * DEPTH

        token = Deep(b"k").to_encrypted(None)
        self.assertRaises(RecursionError, serializer.from_encrypted, token)

    def test_writers(self):
        nested = []
        for _ in range(DEPTH):
            nested = [nested]
        serializer = ArtifactSerializer()
        self.assertRaises(RecursionError, serializer.to_json, nested, indent=None)
        self.assertRaises(RecursionError, serializer.to_json, nested)
        self.assertRaises(ValueError, serializer.to_binary, nested)

    def test_binary_reader(self):
        for prefix in (b"\x91", b"\x81\xa1k"):
            with self.subTest(prefix=prefix):
                self.assertRaises(ValueError, ArtifactSerializer().from_binary, prefix * DEPTH + b"\xc0")
        # The deepest value the writer makes is read back.
        nested = None
        for _ in range(511):
            nested = [nested]
        self.assertEqual(ArtifactSerializer().from_binary(ArtifactSerializer().to_binary(nested)), nested)


class TruncationTest(unittest.TestCase):
    def setUp(self):
        self.value = {"record": key_record().to_dict(), "blob": b"\x00" * 40, "text": "é😀" * 5,
                      "numbers": [1, -2**63, 2**64 - 1, 2.5], "nested": {"a": [{"b": None}]}}

    def test_every_prefix_of_the_binary_form(self):
        data = ArtifactSerializer().to_binary(self.value)
        for cut in range(len(data)):
            with self.subTest(cut=cut):
                self.assertRaises(ValueError, ArtifactSerializer().from_binary, data[:cut])

    def test_every_prefix_of_the_json_text(self):
        text = ArtifactSerializer().to_json(self.value, indent=None)
        for cut in range(len(text)):
            with self.subTest(cut=cut):
                self.assertRaises(ValueError, ArtifactSerializer().from_json, text[:cut])

    def test_prefixes_of_the_compact_and_encrypted_forms(self):
        serializer = ArtifactSerializer(b"k")
        compact = serializer.to_compact(self.value)
        for cut in range(len(compact)):
            self.assertRaises(ValueError, serializer.from_compact, compact[:cut])
        encrypted = serializer.to_encrypted(self.value)
        for cut in range(0, len(encrypted), 3):
            self.assertRaises(ValueError, serializer.from_encrypted, encrypted[:cut])


class GarbageTest(unittest.TestCase):
    def test_random_bytes(self):
        rng = random.Random(7)
        serializer = ArtifactSerializer(b"k")
        accepted = (ValueError, TypeError)
        for _ in range(2000):
            data = rng.randbytes(rng.randrange(0, 40))
            for read in (serializer.from_binary,
                         lambda d: serializer.from_json(d.decode("latin-1")),
                         lambda d: serializer.from_compact(base64.urlsafe_b64encode(d).decode()),
                         lambda d: serializer.from_encrypted(base64.urlsafe_b64encode(d).decode())):
                try:
                    read(data)
                except accepted:
                    pass

    def test_lying_lengths(self):
        cases = [
            "dd ffffffff",      # array of 4 billion items
            "df ffffffff",      # map of 4 billion entries
            "db ffffffff 61",   # str of 4 GiB
            "c6 ffffffff",      # bin of 4 GiB
            "c5 0100 00",       # bin of 256 bytes, one given
            "da 0002 c3",       # str cut inside
            "92 81 a1 61",      # map value missing inside an array
        ]
        for hex_text in cases:
            with self.subTest(data=hex_text):
                self.assertRaises(ValueError, ArtifactSerializer().from_binary, bytes.fromhex(hex_text))

    def test_nested_lying_counts_cost_memory_in_proportion_to_the_input(self):
        size = 256 * 1024
        big = size.to_bytes(4, "big")

        def padded(head):
            return head + b"\xc0" * (size - len(head))

        cases = {
            # 500 nested headers, each declaring as many items as the input has bytes.
            "array32": padded((b"\xdd" + big) * 500),
            "map32": padded((b"\xdf" + big + b"\xa1k") * 500),
            "map32 of array32": padded((b"\xdf" + big + b"\xa1k\xdd" + big) * 250),
            # Each header declaring no more than the bytes after it.
            "array32 within the rest": b"".join(b"\xdd" + (size - 5 * (i + 1)).to_bytes(4, "big")
                                                for i in range(500)).ljust(size, b"\xc0"),
            "str32 and bin32": b"\x92\xdb" + big + b"x" * 100 + b"\xc6" + big,
        }
        for name, data in cases.items():
            with self.subTest(case=name):
                tracemalloc.start()
                try:
                    with self.assertRaises(ValueError):
                        ArtifactSerializer().from_binary(data)
                    peak = tracemalloc.get_traced_memory()[1]
                finally:
                    tracemalloc.stop()
                # A list slot per input byte at most, whatever the nesting.
                self.assertLess(peak, 3 * 8 * size)

        # Counts that the input does hold, to the last byte, are kept.
        exact = b"\xdd" + big + b"\xc0" * size
        self.assertEqual(ArtifactSerializer().from_binary(exact), [None] * size)
        self.assertRaises(ValueError, ArtifactSerializer().from_binary, exact[:-1])
        siblings = bytes.fromhex("92 92c0c0 92c0c0")
        self.assertEqual(ArtifactSerializer().from_binary(siblings), [[None, None], [None, None]])
        self.assertRaises(ValueError, ArtifactSerializer().from_binary, siblings[:-1])

    def test_bad_tagged_values_inside_every_json_form(self):
        serializer = ArtifactSerializer(b"k")
        for text, error in (('{"$datetime": "not a time"}', ValueError), ('{"$bytes": [1]}', TypeError)):
            with self.subTest(text=text):
                self.assertRaises(error, serializer.from_json, text)
                self.assertRaises(error, serializer.from_compact, compact_of(text))
        self.assertRaises(ValueError, serializer.from_binary, bytes.fromhex("81a9246461746574696d65a178"))
        self.assertRaises(TypeError, serializer.from_binary, bytes.fromhex("81a9246461746574696d6501"))


if __name__ == "__main__":
    unittest.main()
