"""The native JSON writer and reader against the host's json module.

A seeded corpus of generated values is written with every layout and read
back; the native text must equal json.dumps(..., cls=ArtifactEncoder) byte
for byte, the native reading must equal json.loads(..., cls=ArtifactDecoder),
and where the host raises, the native code must raise the same error.
"""
import dataclasses
import json
import math
import os
import random
import struct
import unittest
from datetime import datetime, timedelta, timezone

from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer

from fixtures import Both, Color, Holder, KeyPair, Level, Status, WithToDict, WithValue, key_record

SEED = 20240102
CORPUS_SIZE = 1500 if os.environ.get("KS_SANITIZED") else 3000
INDENTS = [None, 0, 2, 4, "\t", "··", -1]

CHAR_POOL = (
    [chr(c) for c in range(0x20)] + list("azAZ09 /\"\\'{}[]:,") + ["\x7f", "\x80", "é", "ÿ", "Ā", "€", "\u2028",
    "\ud7ff", "\ue000", "\uffff", "\U00010000", "😀", "\U0010ffff", "\ud800", "\udbff", "\udc00", "\udfff"]
)
FLOATS = [0.0, -0.0, 1e16, 1e-5, 1e-4, 0.1, 1.5, 1e15, 123456789.125, 1.7976931348623157e308, 5e-324,
          math.nan, math.inf, -math.inf, 1e22, 9007199254740993.0]
INTS = [0, 1, -1, 9, 10, 2**31, -2**31, 2**63 - 1, -2**63, 2**63, 2**64, -2**64 - 1, 10**30, -(10**40)]


def random_text(rng):
    return "".join(rng.choice(CHAR_POOL) for _ in range(rng.randrange(0, 12)))


def random_float(rng):
    if rng.random() < 0.5:
        return rng.choice(FLOATS)
    bits = rng.getrandbits(64)
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def random_datetime(rng):
    ts = datetime(rng.randrange(1, 9999), rng.randrange(1, 13), rng.randrange(1, 29), rng.randrange(24),
                  rng.randrange(60), rng.randrange(60), rng.choice([0, 0, 600, rng.randrange(10**6)]))
    zone = rng.choice([None, timezone.utc, timezone(timedelta(hours=5, minutes=30)),
                       timezone(timedelta(hours=-11, minutes=-59, seconds=-7)),
                       timezone(timedelta(seconds=1, microseconds=15))])
    return ts.replace(tzinfo=zone)


def random_scalar(rng):
    kind = rng.randrange(14)
    if kind == 0:
        return rng.choice([None, True, False])
    if kind == 1:
        return rng.choice(INTS) if rng.random() < 0.5 else rng.randrange(-10**6, 10**6)
    if kind == 2:
        return random_float(rng)
    if kind in (3, 4):
        return random_text(rng)
    if kind == 5:
        return random_datetime(rng)
    if kind == 6:
        return rng.randbytes(rng.randrange(0, 9))
    if kind == 7:
        return rng.choice([Status.ACTIVE, Level.LEVEL_44, Color.RED])
    if kind == 8:
        return KeyPair(rng.randbytes(3), rng.randbytes(2), rng.choice([44, 65]))
    if kind == 9:
        return key_record()
    if kind == 10:
        return WithValue(rng.choice([random_text(rng), random_datetime(rng), [1, b"x"]]))
    if kind == 11:
        return WithToDict({"nested": rng.randbytes(2), "at": random_datetime(rng)})
    if kind == 12:
        return rng.choice([Both({"x": 1}), Holder(value=b"v")])
    return rng.choice(INTS)


def random_key(rng, family):
    if family == "text":
        return random_text(rng)
    return rng.choice([rng.randrange(-20, 20), random_float(rng), True, False, rng.choice(INTS)])


def random_value(rng, depth=0):
    if depth >= 4 or rng.random() < 0.35:
        return random_scalar(rng)
    kind = rng.randrange(3)
    size = rng.randrange(0, 5)
    if kind == 0:
        return [random_value(rng, depth + 1) for _ in range(size)]
    if kind == 1:
        return tuple(random_value(rng, depth + 1) for _ in range(size))
    family = rng.choice(["text", "text", "number"])
    # A None key sorts with nothing else, so it stands alone.
    if rng.random() < 0.05:
        return {None: random_value(rng, depth + 1)}
    return {random_key(rng, family): random_value(rng, depth + 1) for _ in range(size)}


def error_values():
    loop = []
    loop.append(loop)
    me = WithValue(None)
    me.value = me
    table = {"a": 1}
    table["self"] = [table]
    return [
        {"b": 1, 2: 2}, {None: 1, "a": 2}, {1.5: 0, "x": 1}, {(1,): 1}, {frozenset(): 1}, {b"k": 1},
        {Color.RED: 1}, loop, me, table, {1, 2}, [bytearray(b"x")], [datetime.now().date()], object(),
        [KeyPair], {"deep": [[[[[[memoryview(b"")]]]]]]}, 10**5000, {"k": 10**5000},
    ]


def as_plain_top(value):
    """Wraps what the top-level conversion would change; that is tested on its own."""
    if dataclasses.is_dataclass(value) or hasattr(value, "to_dict"):
        return [value]
    return value


def describe(value):
    try:
        return repr(value)[:300]
    except ValueError:  # an integer too long for its text
        return f"<{type(value).__name__}>"


def outcome(call):
    try:
        return ("ok", call())
    except Exception as error:  # the comparison is the point
        return ("error", type(error), str(error))


def same(a, b):
    """Equality that also holds for NaN in the same place."""
    return repr(a) == repr(b)


class WriterDifferentialTest(unittest.TestCase):
    def compare(self, value, indent, sort_keys):
        native = outcome(lambda: ArtifactSerializer().to_json(value, indent=indent, sort_keys=sort_keys))
        host = outcome(lambda: json.dumps(value, cls=ArtifactEncoder, indent=indent, sort_keys=sort_keys))
        self.assertEqual(native, host, f"value={describe(value)} indent={indent!r} sort_keys={sort_keys}")

    def test_generated_corpus(self):
        rng = random.Random(SEED)
        for _ in range(CORPUS_SIZE):
            value = random_value(rng)
            value = as_plain_top(value)
            self.compare(value, None, True)
            self.compare(value, rng.choice(INDENTS), rng.choice([True, False]))

    def test_error_values(self):
        for value in error_values():
            for indent in (None, 2):
                for sort_keys in (True, False):
                    self.compare(value, indent, sort_keys)

    def test_odd_options(self):
        for indent in (True, False, 2.5, "", "\ud800"):
            for value in ([1, {"a": []}], "text only", 7):
                self.compare(value, indent, True)


class ReaderDifferentialTest(unittest.TestCase):
    def compare(self, text):
        native = outcome(lambda: ArtifactSerializer().from_json(text))
        host = outcome(lambda: json.loads(text, cls=ArtifactDecoder))
        if native[0] == "ok" and host[0] == "ok":
            self.assertTrue(same(native[1], host[1]), f"text={text!r}: {native[1]!r} != {host[1]!r}")
        else:
            self.assertEqual(native, host, f"text={text!r}")

    def test_generated_texts_and_their_damage(self):
        rng = random.Random(SEED + 1)
        junk = list(' \t\n\r"\\{}[],:-+.eE0123456789tfnNIu') + ["\x00", "é", "\ud800", "\ufeff"]
        for _ in range(CORPUS_SIZE):
            value = random_value(rng)
            value = as_plain_top(value)
            try:
                text = json.dumps(value, cls=ArtifactEncoder, indent=rng.choice(INDENTS))
            except (TypeError, ValueError):
                continue
            self.compare(text)
            cut = rng.randrange(len(text) + 1)
            damaged = rng.choice([
                text[:cut],
                text[:cut] + rng.choice(junk) + text[cut:],
                text[:cut] + text[cut + 1:],
                " \n" + text + "\t ",
            ])
            self.compare(damaged)

    def test_hand_written_texts(self):
        texts = [
            "", " ", "null", "true", "false", "nul", "NaN", "-Infinity", "Infinity", "-Inf", "Infinityx",
            "0", "-0", "-0.0", "01", "1.", ".5", "1e5", "1E+2", "1e-2", "1e", "1e+", "-", "--1", "2.5e400",
            "-2.5e-400", "1" * 4300, "1" * 4301, "12345678901234567890", "-9223372036854775809",
            "1.0000000000000000000000000001", '"\\ud83d\\ude00"', '"\\ud83d\\u0041"', '"\\ud83dx"',
            '"\\udc00\\ud800"', '"\\ud83d\\uZZZZ"', '"\\ud83d\\u12"', '"\\u00e9\\u00E9"', '"\\x"', '"\\',
            '"a\x01"', '"a\x7f\u00e9\U0001f600\ud800"', '"\\/\\b\\f\\n\\r\\t\\"\\\\"', '"unterminated',
            "[1,]", "[,1]", "[1 2]", '{"a" 1}', '{"a":1,}', "{1: 2}", '{"a": 1, "a": 2}', "[]", "{}",
            "[[[]]]", " [ 1 , { \"k\" : [ ] } ] ", "\ufeff[]", "[1]x", "[1] [2]", '{"$bytes": "YWJj"}',
            '{"$datetime": "2024-02-30"}', '{"a": {"$bytes": 1}}', "[" * 50 + "]" * 50, "\u00a0[]",
        ]
        for text in texts:
            with self.subTest(text=text[:40]):
                self.compare(text)
                # The same text as bytes, in each encoding the host detects.
                for encoding in ("utf-8", "utf-8-sig", "utf-16", "utf-16-be", "utf-32-le"):
                    self.compare(text.encode(encoding, "surrogatepass"))

    def test_bytes_the_host_cannot_decode(self):
        for data in (b'"\xff"', b'["\xc3"]', b'"\xed\xa0\x80"', b'\xef\xbb', b"\x00", b"\xff\xfe["):
            with self.subTest(data=data):
                self.compare(data)


if __name__ == "__main__":
    unittest.main()
