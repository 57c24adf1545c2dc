"""The native JSON writer and reader against the host's json module.

A seeded corpus of generated values is written with every layout and read
back; the native text must equal json.dumps(..., cls=ArtifactEncoder) byte
for byte, the native reading must equal json.loads(..., cls=ArtifactDecoder),
and where the host raises, the native code must raise the same error.
Timestamps and byte strings, which the native code writes and reads on its
own path, are also held against the tagged values made and read in plain
Python.
"""
import base64
import dataclasses
import json
import math
import os
import random
import struct
import unittest
from datetime import datetime, timedelta, timezone, tzinfo

from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer

from fixtures import (ODD_ZONE, TIMESTAMP_SHAPES, Both, Color, Holder, KeyPair, Level, Status, WithToDict, WithValue,
                      key_record)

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


def reference_hook(obj):
    """The read hook as plain Python: no native code on this side."""
    if "$datetime" in obj:
        return datetime.fromisoformat(obj["$datetime"])
    if "$bytes" in obj:
        return base64.b64decode(obj["$bytes"])
    return obj


class ReferenceEncoder(json.JSONEncoder):
    """The write hook's tagged values as plain Python."""
    def default(self, obj):
        if isinstance(obj, datetime):
            return {"$datetime": obj.isoformat()}
        if isinstance(obj, bytes):
            return {"$bytes": base64.b64encode(obj).decode("ascii")}
        return super().default(obj)


def typed(value):
    """What must agree of a read value: its type and repr, all the way down
    (a timestamp's repr shows its zone and fold)."""
    if isinstance(value, dict):
        return [(typed(k), typed(v)) for k, v in value.items()]
    if isinstance(value, list):
        return [typed(v) for v in value]
    if isinstance(value, float):
        return ("float", struct.pack("<d", value) if not math.isnan(value) else "nan")
    return (type(value).__name__, repr(value))


class Zone(tzinfo):
    """A tzinfo of another class than datetime.timezone."""
    def __init__(self, offset):
        self.offset = offset

    def utcoffset(self, dt):
        return self.offset

    def dst(self, dt):
        return None


class Failing(tzinfo):
    def utcoffset(self, dt):
        raise ArithmeticError("no offset here")


class Stamp(datetime):
    def isoformat(self, sep="T", timespec="auto"):
        return "stamped " + super().isoformat(sep, timespec)


class PlainStamp(datetime):
    pass


class Blob(bytes):
    pass


TIMESTAMPS = (
    TIMESTAMP_SHAPES
    + [Stamp(2024, 1, 2, 3, 4, 5), PlainStamp(2024, 1, 2, 3, 4, 5, 6, tzinfo=timezone.utc),
       datetime(2024, 1, 2, tzinfo=Zone(timedelta(hours=2))), datetime(2024, 1, 2, tzinfo=Zone(None)),
       datetime(2024, 1, 2, tzinfo=Zone(timedelta(hours=-1, microseconds=5)))]
)
# Every length modulo 3, and lengths around the writer's 48 KiB pieces.
BYTE_STRINGS = ([bytes(range(n)) for n in range(10)]
                + [random.Random(n).randbytes(n) for n in (49151, 49152, 49153, 100_000)])


class TaggedValuesTest(unittest.TestCase):
    LAYOUTS = [(None, True), (None, False), (2, True), (0, False), ("\t", True)]

    def assert_written_as_the_host(self, value, plain_tags=False):
        """`plain_tags`: the value holds no other kind that the hook writes,
        so the plain-Python encoder must agree too."""
        for indent, sort_keys in self.LAYOUTS:
            options = dict(indent=indent, sort_keys=sort_keys)
            native = outcome(lambda: ArtifactSerializer().to_json(value, **options))
            host = outcome(lambda: json.dumps(value, cls=ArtifactEncoder, **options))
            self.assertEqual(native, host, f"value={describe(value)} {options}")
            if plain_tags:
                reference = outcome(lambda: json.dumps(value, cls=ReferenceEncoder, **options))
                self.assertEqual(native, reference, f"value={describe(value)} {options}")

    def assert_read_as_the_host(self, text):
        for source in (text, text.encode("utf-8", "surrogatepass")):
            native = outcome(lambda: typed(ArtifactSerializer().from_json(source)))
            host = outcome(lambda: typed(json.loads(source, cls=ArtifactDecoder)))
            reference = outcome(lambda: typed(json.loads(source, object_hook=reference_hook)))
            self.assertEqual(native, host, f"text={text[:200]!r}")
            self.assertEqual(native, reference, f"text={text[:200]!r}")

    def test_timestamps_of_every_shape(self):
        for stamp in TIMESTAMPS:
            with self.subTest(stamp=repr(stamp)):
                plain = type(stamp) is not Stamp
                self.assert_written_as_the_host(stamp, plain)
                self.assert_written_as_the_host([stamp, {"at": stamp}], plain)
                if type(stamp) is not Stamp:
                    self.assert_read_as_the_host(json.dumps({"at": stamp, "n": [stamp]}, cls=ReferenceEncoder))

    def test_zone_errors_reach_the_caller(self):
        self.assert_written_as_the_host([datetime(2024, 1, 2, tzinfo=Failing())])

    def test_byte_strings_of_every_length(self):
        for data in BYTE_STRINGS + [Blob(b"abcd"), Blob()]:
            with self.subTest(size=len(data), kind=type(data).__name__):
                self.assert_written_as_the_host(data, plain_tags=True)
                self.assert_written_as_the_host({"k": [data, data]}, plain_tags=True)
                self.assert_read_as_the_host(json.dumps([data], cls=ReferenceEncoder))

    def test_tags_nested_at_the_top_and_beside_other_values(self):
        stamp = datetime(2024, 5, 6, 7, 8, 9, 10, tzinfo=ODD_ZONE)
        values = [
            {"b": {"c": [b"x", {"d": stamp}]}, "a": [stamp, b"", []], "e": {}},
            [[[[b"deep"]]], {"\u00e9\U0001f600": stamp}],
            (stamp, b"yz"),
            {"$datetime": stamp, "$bytes": b"q"},
            KeyPair(b"pub", b"priv", 44),
            [WithValue(stamp), WithToDict({"at": stamp, "raw": b"r"}), Holder(value=b"v")],
        ]
        for value in values[:4]:
            self.assert_written_as_the_host(value, plain_tags=True)
        for value in values[4:]:
            self.assert_written_as_the_host(value)

    def test_objects_that_hold_a_tag_key_among_others(self):
        texts = [
            '{"$datetime": "2024-01-02T03:04:05", "x": 1}', '{"x": [1], "$datetime": "2024-01-02T03:04:05+01:00"}',
            '{"$bytes": "YWJj", "$datetime": "2024-01-02T03:04:05"}', '{"$bytes": "YWJj", "other": {"$bytes": ""}}',
            '{"\\u0024bytes": "YWJj"}', '{"\\u0024datetime": "2024-01-02T03:04:05", "y": null}',
            '{"$datetime": "2024-01-02T03:04:05", "$datetime": "2025-06-07T08:09:10.000001"}',
            '{"$date": "2024-01-02"}', '{"$": 1, "$$bytes": "YWJj"}', '{"datetime": "2024-01-02T03:04:05"}',
            '[{"$bytes": "YW Jj\\n"}, {"$bytes": "YWJjZA"}]', '{"$bytes": "YWJ"}', '{"$bytes": "\\u00e9"}',
            '{"$bytes": 1}', '{"$bytes": null}', '{"$bytes": ["YWJj"]}', '{"$datetime": 5}', '{"$datetime": null}',
            '{"$datetime": {"$bytes": "MjAyNC0wMS0wMlQwMzowNDowNQ=="}}',
            '{"$bytes": {"$datetime": "2024-01-02T03:04:05"}}',
            '{"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "$bytes": "YWJj", "a": {"$bytes": "ZGVm"}, "$bytes": ""}',
            '{"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": {"$datetime": "2024-01-02T03:04:05"}}',
        ]
        for text in texts:
            with self.subTest(text=text):
                self.assert_read_as_the_host(text)

    def test_timestamp_texts_the_native_reading_takes_or_leaves(self):
        texts = [
            "2024-01-02T03:04:05", "2024-01-02T03:04:05.000600", "2024-01-02T03:04:05.999999-00:00:01",
            "2024-01-02T03:04:05+00:00", "2024-01-02T03:04:05-00:00", "2024-01-02T03:04:05+23:59",
            "2024-01-02T03:04:05-23:59:59", "2024-01-02T03:04:05+24:00", "2024-01-02T03:04:05+05:30:00",
            "2024-01-02T03:04:05+00:00:01.000015", "2024-01-02T03:04:05-03:17:09.000250", "2024-02-29T00:00:00",
            "2023-02-29T00:00:00", "2024-04-31T00:00:00", "0001-01-01T00:00:00", "0000-01-01T00:00:00",
            "9999-12-31T23:59:59.999999+23:59:59", "2024-01-02T03:04:05Z", "2024-01-02 03:04:05", "2024-01-02",
            "20240102T030405", "2024-01-02T03:04:05.000000", "2024-01-02T03:04:05.5", "2024-01-02T24:00:00",
            "2024-01-02T03:04:60", "2024-01-02T03:04:05+05", "2024-01-02T03:04:05+0530",
            "2024-01-02T03:04:05.123456789", "2024-13-01T00:00:00", "", "x", "2024-01-02T03:04:05+05:30 ",
            "\u0662024-01-02T03:04:05", "2024-01-02T03:04:05\u00a0", "2024-01-02T03:04:05+05:3",
        ]
        for text in texts:
            with self.subTest(text=text):
                self.assert_read_as_the_host(json.dumps({"$datetime": json.loads(f'"{text}"')}))
                self.assert_read_as_the_host(json.dumps([{"$datetime": json.loads(f'"{text}"'), "k": 1}]))


# Every width of str storage, every class of escape, lone and paired surrogates.
WIDTH_TEXTS = [
    "".join(map(chr, range(0x100))),
    "".join(map(chr, range(0x100, 0xD800, 7))) + "\u2028\u2029",
    "a\ud800b\udbffc\udc00d\udfff", "\udfff\ud800", "\ud83d\ude00", "\U0001f600\U0010ffff\U00010000x\x00",
    "".join(map(chr, range(0xE000, 0x10000, 5))), "/\"\\\b\f\n\r\t\x7f\x1f", "\u00e9" * 40 + "\u4e2d" * 40,
]


def float_corpus(count):
    rng = random.Random(SEED + 2)
    edges = FLOATS + [9999999999999998.0, 1e16 - 1, 0.0001, 0.00009999999999999999, 2.2250738585072014e-308,
                      2.225073858507201e-308, 4.9e-324, -5e-324, 1e308, 1.0, -1.0, 0.5, 1 / 3, 2.0 ** 53]
    return edges + [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(count)]


class CharactersAndFloatsTest(unittest.TestCase):
    def compare_written(self, value):
        for indent, sort_keys in ((None, True), (2, False)):
            native = outcome(lambda: ArtifactSerializer().to_json(value, indent=indent, sort_keys=sort_keys))
            host = outcome(lambda: json.dumps(value, cls=ArtifactEncoder, indent=indent, sort_keys=sort_keys))
            self.assertEqual(native, host, describe(value))

    def compare_read(self, source):
        native = outcome(lambda: typed(ArtifactSerializer().from_json(source)))
        host = outcome(lambda: typed(json.loads(source, cls=ArtifactDecoder)))
        self.assertEqual(native, host, repr(source)[:200])

    def test_every_width_and_escape_as_values_and_keys(self):
        for text in WIDTH_TEXTS:
            with self.subTest(text=text[:20]):
                value = {text: [text, {"k": text}], "plain": text[::-1]}
                self.compare_written(value)
                for ensure_ascii in (True, False):
                    source = json.dumps(value, ensure_ascii=ensure_ascii)
                    self.compare_read(source)
                    self.compare_read(source.encode("utf-8", "surrogatepass"))

    def test_long_runs_of_escaped_characters(self):
        # Text the canonical form writes as runs of escapes: a character of
        # each width at every place of long runs of another, as values and keys.
        rng = random.Random(SEED + 3)
        alphabet = ["a", "\n", '"', "\u00e9", "\u4e2d", "\u3042", "\U0001f600", "\U0010ffff", "\ud800", "\udfff"]
        texts = ["".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 700))) for _ in range(60)]
        for odd in alphabet:
            for base in ("\u3042", "\U0001f600", "x"):
                texts += [base * at + odd + base * (80 - at) for at in (0, 1, 7, 8, 15, 16, 17, 63, 64, 79)]
        value = [{"id": n, "body": text, text[:8]: [text]} for n, text in enumerate(texts)]
        source = json.dumps(value, ensure_ascii=True)
        self.compare_read(source)
        self.compare_read(source.encode())
        self.compare_read(json.dumps(value, ensure_ascii=False))

    def test_the_float_corpus(self):
        floats = float_corpus(2_000 if os.environ.get("KS_SANITIZED") else 50_000)
        self.compare_written(floats)
        self.compare_written({repr(f): f for f in floats[:500]})
        self.compare_read(json.dumps(floats))
        self.compare_read(json.dumps(floats).encode())


if __name__ == "__main__":
    unittest.main()
