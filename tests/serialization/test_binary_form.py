"""The binary form: MessagePack, its hooks, and the JSON fallback."""
import json
import math
import pickle
import subprocess
import textwrap
import unittest
from datetime import date, datetime, timezone
from decimal import Decimal

import serialization
from serialization import ArtifactSerializer

from fixtures import (ODD_ZONE, TIMESTAMP_SHAPES, Color, KeyPair, KeyRecord, Level, RaisesImportOnce, Status, TakesDict,
                      WithToDict, WithValue, debian_msgpack_python, key_record, tool_or_skip)


def to_binary(value):
    return ArtifactSerializer().to_binary(value)


def from_binary(data, cls=None):
    return ArtifactSerializer().from_binary(data, cls)


class MessagePackBytesTest(unittest.TestCase):
    def test_map_keeps_its_own_order(self):
        self.assertEqual(to_binary({"b": 1, "a": 2}).hex(" "), "82 a1 62 01 a1 61 02")

    def test_exact_bytes_of_each_kind(self):
        cases = [
            (None, "c0"), (True, "c3"), (False, "c2"), (0, "00"), (127, "7f"), (128, "cc80"), (-1, "ff"),
            (-33, "d0df"), (2**64 - 1, "cfffffffffffffffff"), (-2**63, "d38000000000000000"),
            (Level.LEVEL_65, "41"), (1.5, "cb3ff8000000000000"), (3.0, "cb4008000000000000"),
            (-0.0, "cb8000000000000000"), ("é", "a2c3a9"), (Status.ACTIVE, "a6616374697665"),
            ("x" * 32, "d920" + "78" * 32), (b"", "c400"), (bytearray(b"\x01"), "c40101"), ((1, [2]), "92019102"),
            ({}, "80"), (datetime(2024, 1, 2), "81a9246461746574696d65b3323032342d30312d30325430303a30303a3030"),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(to_binary(value).hex(), expected)

    def test_round_trips(self):
        aware = datetime(2024, 5, 6, 7, 8, 9, 10, tzinfo=ODD_ZONE)
        deep = [aware, {"$bytes": "x"}]
        for level in range(60):  # maps and lists by turns, past the reader's first frames
            deep = {"level": level, "inner": [deep, level]} if level % 2 else [deep, {}, []]
        cases = [
            ([datetime(2024, 1, 2, 3, 4, 5), aware], [datetime(2024, 1, 2, 3, 4, 5), aware]),
            (datetime(2024, 1, 2, tzinfo=timezone.utc), datetime(2024, 1, 2, tzinfo=timezone.utc)),
            ({"b": b"\x00\xff", 7: -7, -1: "neg"}, {"b": b"\x00\xff", 7: -7, -1: "neg"}),
            ({"$bytes": "YWJj"}, {"$bytes": "YWJj"}),
            ({"$datetime": "2024-01-02T03:04:05", "x": 1}, datetime(2024, 1, 2, 3, 4, 5)),
            ((1, (2, 3)), [1, [2, 3]]),
            ([Status.ROTATED, Level.LEVEL_44], ["rotated", 44]),
            ([math.inf, -0.0, 1e-300], [math.inf, -0.0, 1e-300]),
            (KeyPair(b"pk", b"sk", 44), {"public_key": b"pk", "private_key": b"sk", "level": 44}),
            (key_record(), json.loads(json.dumps(key_record().to_dict()))),
            (deep, deep),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                back = from_binary(to_binary(value))
                self.assertEqual(back, expected)
                self.assertEqual(repr(back), repr(expected))  # kinds, offsets and key order too

    def test_timestamps_of_every_shape_read_back_as_the_host_parses_them(self):
        for stamp in TIMESTAMP_SHAPES:
            with self.subTest(stamp=repr(stamp)):
                back = from_binary(to_binary([stamp]))
                self.assertEqual(repr(back), repr([datetime.fromisoformat(stamp.isoformat())]))

    def test_refusals_name_the_type(self):
        cases = [
            ({1, 2}, "<class 'set'>"),
            ([date(2024, 1, 1)], "<class 'datetime.date'>"),
            ({"d": Decimal("1.5")}, "<class 'decimal.Decimal'>"),
            ([Color.RED], "<enum 'Color'>"),
            ([KeyPair(b"", b"")], "<class 'fixtures.KeyPair'>"),
            (WithToDict({"inner": key_record()}), "<class 'fixtures.KeyRecord'>"),
            ([WithValue(1)], "<class 'fixtures.WithValue'>"),
            ([WithToDict({})], "<class 'fixtures.WithToDict'>"),
            ([2**64], "<class 'int'>"),
            ([-2**63 - 1], "<class 'int'>"),
        ]
        for value, type_text in cases:
            with self.subTest(value=value):
                with self.assertRaises(TypeError) as caught:
                    to_binary(value)
                self.assertEqual(str(caught.exception), "Cannot serialize " + type_text)

    def test_target_types(self):
        data = to_binary(key_record())
        self.assertEqual(from_binary(data, KeyRecord), key_record())
        self.assertEqual(from_binary(to_binary([1]), TakesDict), ("from_dict", [1]))
        self.assertEqual(from_binary(to_binary(None), TakesDict), ("from_dict", None))
        self.assertEqual(from_binary(to_binary([1]), KeyPair), [1])

    def test_map_keys_read_back_exactly_in_long_inputs(self):
        # Keys that share their first and last eight bytes, lengths around
        # the ones the reader tells apart, and keys of other kinds, repeated
        # through an input long enough to reuse recent keys.
        keys = ["a" * 8 + middle + "b" * 8 for middle in ("X", "Y", "XY", "YX")]
        keys += ["k" * n for n in (0, 1, 7, 8, 9, 16, 17, 63, 64, 65, 200)]
        keys += ["é", "é" * 40, "\U0001F600", "$bytes", "$datetim", "$datetimE", "$datetime_"]
        record = {key: n for n, key in enumerate(keys)}
        record.update({b"$datetime": "not a tag", 7: "seven", -1: "minus one", b"k" * 17: b"v"})
        for count in (1, 300):
            with self.subTest(count=count):
                value = [dict(record, n=n) for n in range(count)]
                back = from_binary(to_binary(value))
                self.assertEqual(repr(back), repr(value))

    def test_read_side_limits(self):
        cases = [
            ("81c001", ValueError),        # nil map key
            ("81930102030a", ValueError),  # array map key
            ("81cb3ff800000000000001", ValueError),  # float map key
            ("d40102", ValueError),        # extension type
            ("d6ff00000000", ValueError),  # the timestamp extension
            ("a2c328", ValueError),        # not UTF-8
            ("c1", ValueError),            # never used
            ("9301", ValueError),          # cut short
            ("0101", ValueError),          # a value, then more
            ("", ValueError),
            # The same after numbers inside an array, which are read in a run of their own.
            ("9401c3c0d40102", ValueError),
            ("9301cb3ff0c1", ValueError),
            ("9301cb3ff0000000000000c1", ValueError),
            ("9301cb3ff0000000000000", ValueError),
            ("9201cb3ff00000000000000001", ValueError),
        ]
        for hex_text, error in cases:
            with self.subTest(data=hex_text):
                self.assertRaises(error, from_binary, bytes.fromhex(hex_text))
        self.assertEqual(from_binary(bytes.fromhex("81c4016b01")), {b"k": 1})
        # A map or array in the place of a key is refused at its head, before its items.
        for hex_text in ("81dfffffffff", "81ddffffffff", "8180c0", "8190c0"):
            with self.subTest(data=hex_text):
                self.assertRaisesRegex(ValueError, "is not allowed for map key", from_binary, bytes.fromhex(hex_text))
        self.assertEqual(from_binary(bytes.fromhex("ca3fc00000")), 1.5)
        self.assertEqual(from_binary(bytes.fromhex("9601ff2ac0c2ca3fc00000")), [1, -1, 42, None, False, 1.5])
        self.assertRaises(TypeError, from_binary, "text")
        self.assertEqual(from_binary(memoryview(b"\x92\x01\x02")), [1, 2])


class FallbackTest(unittest.TestCase):
    def test_import_failure_while_writing_takes_the_json_text(self):
        for error in (ImportError, ModuleNotFoundError):
            artifact = RaisesImportOnce({"b": 1, "a": datetime(2024, 1, 2)}, error=error)
            data = to_binary(artifact)
            self.assertEqual(data, b'{"a": {"$datetime": "2024-01-02T00:00:00"}, "b": 1}')
            self.assertEqual(artifact.calls, 2)
            self.assertEqual(data, serialization.to_json(artifact.mapping, indent=None).encode())

    def test_fallback_refuses_as_the_json_writer_does(self):
        with self.assertRaisesRegex(TypeError, "Object of type set is not JSON serializable"):
            to_binary(RaisesImportOnce({"s": {1}}))

    def test_second_import_failure_reaches_the_caller(self):
        artifact = RaisesImportOnce({}, failures=2)
        self.assertRaises(ImportError, to_binary, artifact)
        self.assertEqual(artifact.calls, 2)

    def test_other_errors_are_not_caught(self):
        artifact = RaisesImportOnce({}, error=LookupError)
        self.assertRaises(LookupError, to_binary, artifact)
        self.assertEqual(artifact.calls, 1)

    def test_import_failure_while_reading_takes_the_json_reader(self):
        class FlakyTarget:
            calls = []

            @classmethod
            def from_dict(cls, data):
                cls.calls.append(data)
                if len(cls.calls) == 1:
                    raise ImportError("optional dependency missing")
                return ("rebuilt", data)

        # b"1" is the integer 49 in MessagePack and the integer 1 in JSON text.
        self.assertEqual(from_binary(b"1", FlakyTarget), ("rebuilt", 1))
        self.assertEqual(FlakyTarget.calls, [49, 1])
        self.assertEqual(from_binary(b"1"), 49)

    def test_fallback_uses_the_serializers_own_json_operations(self):
        class Custom(ArtifactSerializer):
            def to_json(self, artifact, indent=2, sort_keys=True):
                return "custom"

        self.assertEqual(Custom().to_binary(RaisesImportOnce({})), b"custom")


class InteropTest(unittest.TestCase):
    """Bytes read and written by an independent MessagePack implementation."""

    @classmethod
    def setUpClass(cls):
        cls.python = tool_or_skip(debian_msgpack_python, "Debian's python3 with python3-msgpack is not installed")

    def run_python(self, code, stdin):
        done = subprocess.run([self.python, "-c", code], input=stdin, capture_output=True, check=True)
        return done.stdout

    def test_they_read_ours(self):
        value = {"text": "é😀", "bytes": b"\x00\xff", "ints": [0, -1, 2**64 - 1, -2**63], "float": 2.5,
                 "nested": {"list": [None, True, False]}, 5: "int key", "at": datetime(2024, 1, 2, 3, 4, 5)}
        code = ("import sys, msgpack; v = msgpack.unpackb(sys.stdin.buffer.read(), raw=False, strict_map_key=False);"
                "sys.stdout.write(repr(v))")
        theirs = self.run_python(code, to_binary(value)).decode()
        expected = dict(value, at={"$datetime": "2024-01-02T03:04:05"})
        self.assertEqual(theirs, repr(expected))

    def test_we_read_what_they_write_as_they_read_it(self):
        """Random values, written by the other implementation in every form
        it has (float32 too), read by both: equal values, kinds and key order."""
        code = textwrap.dedent("""
            import msgpack, pickle, random, sys
            rng = random.Random(5)
            def key():
                return rng.choice([lambda: "".join(rng.choice("ab\u00e9\u4e2d") for _ in range(rng.randrange(20))),
                                   lambda: "k" * rng.randrange(70), lambda: rng.randbytes(rng.randrange(5)),
                                   lambda: rng.randrange(-2**63, 2**64)])()
            def value(depth):
                kinds = [None, True, False, rng.randrange(-40, 140), rng.randrange(-2**63, 2**64),
                         rng.randrange(-2**15, 2**16), rng.random() * 10.0 ** rng.randrange(-30, 30),
                         "".join(rng.choice("xy\u00e9\U0001F600") for _ in range(rng.randrange(40))),
                         "z" * rng.choice([0, 31, 32, 255, 256, 70000]), rng.randbytes(rng.choice([0, 3, 300]))]
                if depth < 3:
                    kinds += [[value(depth + 1) for _ in range(rng.randrange(8))],
                              {key(): value(depth + 1) for _ in range(rng.randrange(8))}] * 3
                return rng.choice(kinds)
            cases = []
            for n in range(300):
                v = value(0)
                for single in (False, True):
                    data = msgpack.packb(v, use_single_float=single)
                    cases.append((data, repr(msgpack.unpackb(data, raw=False, strict_map_key=False))))
            sys.stdout.buffer.write(pickle.dumps(cases, protocol=4))
        """)
        cases = pickle.loads(self.run_python(code, b""))
        for data, theirs in cases:
            self.assertEqual(repr(from_binary(data)), theirs, data[:80])

    def test_we_read_theirs(self):
        code = ("import sys, msgpack; sys.stdout.buffer.write(msgpack.packb({'s': 'é', 'b': b'\\x01', 'n': [1, -300, "
                "2**63, 1.25, None], 7: {'$datetime': '2024-01-02T03:04:05+01:00'}, 'm': {'$bytes': 'AA=='}}))")
        theirs = self.run_python(code, b"")
        self.assertEqual(from_binary(theirs), {
            "s": "é", "b": b"\x01", "n": [1, -300, 2**63, 1.25, None],
            7: datetime.fromisoformat("2024-01-02T03:04:05+01:00"), "m": {"$bytes": "AA=="}})
        self.assertEqual(to_binary(from_binary(theirs)[7]), to_binary(datetime.fromisoformat("2024-01-02T03:04:05+01:00")))


if __name__ == "__main__":
    unittest.main()
