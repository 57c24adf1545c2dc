"""KestovarClient's JSON against the host's json module: the request body is
the text of json.dumps, and an answer reads as json.loads reads its bytes."""
import collections
import enum
import json
import math
import unittest

from client import KestovarClient
from stand_in import StandIn

ENTROPY = "/api/v1/quantum/entropy"
HEALTH = "/api/v1/quantum/health"


def body_as_json_dumps(body):
    """The body the client has always sent: the text of json.dumps(body), with
    NaN and the infinities refused as TypeError under json.dumps's own message."""
    try:
        return json.dumps(body, allow_nan=False).encode()
    except ValueError as error:
        if str(error).startswith("Out of range float values"):
            raise TypeError(str(error)) from None
        raise


class Level(enum.IntEnum):
    HIGH = 3


class Tone(str, enum.Enum):
    WARM = "warm"


class Tags(list):
    pass


class Fields(dict):
    pass


class Ratio(float):
    def __repr__(self):
        return "Ratio!"


circular = [1]
circular.append(circular)
deep = []
for _ in range(100_000):
    deep = [deep]

# Values sent as "encoding" of quantum_entropy; the body is {"bits": 256, "encoding": value}.
VALUES = [
    ("nested", {"a": [1, {"b": [None, True, False]}, (2, 3)], "z": {}, "e": []}),
    ("text", ["\u00e9\u4e2d\U0001f600", "\x00\x1f\"\\/\u2028\x7f", "\ud800 lone", ""]),
    ("integers", [10**100, -(2**63) - 1, 2**64, 0, -0, True, Level.HIGH]),
    ("floats", [0.1, -0.0, 1e16, 1e-7, 5e-324, 1.7976931348623157e308, 123456789.123, Ratio(2.5)]),
    ("subclasses", [collections.OrderedDict(b=1, a=2), Tone.WARM, Tags([1, "t"]), Fields(z=1, a=[])]),
    ("keys converted", {1: "i", 2.5: "f", True: "t", None: "n", 10**20: "big", -0.0: "z", Level.HIGH: "e"}),
    ("NaN", float("nan")),
    ("infinity", [1, {"x": float("inf")}]),
    ("minus infinity", float("-inf")),
    ("NaN key", {float("nan"): 1}),
    ("NaN of a subclass", Ratio("nan")),
    ("NaN before a cycle", [float("nan"), circular]),
    ("cycle", circular),
    ("cycle before NaN", [circular, float("nan")]),
    ("tuple key", {(1, 2): 3}),
    ("bytes key", {b"k": 1}),
    ("bytes", b"raw"),
    ("object", object()),
    ("text-like object", collections.UserString("u")),
    ("too many digits", 10**5000),
    ("too deep", deep),
]


class RequestBodyTest(unittest.TestCase):
    def test_body_text_is_json_dumps(self):
        with StandIn() as service:
            c = KestovarClient("k", service.url, 10)
            for what, value in VALUES:
                body = {"bits": 256, "encoding": value}
                with self.subTest(what):
                    service.requests.clear()
                    try:
                        expected = body_as_json_dumps(body)
                    except Exception as error:
                        with self.assertRaises(type(error)) as caught:
                            c.quantum_entropy(encoding=value)
                        self.assertEqual(type(caught.exception), type(error))
                        self.assertEqual(str(caught.exception), str(error))
                        self.assertEqual(service.requests, [])
                    else:
                        self.assertEqual(expected, json.dumps(body).encode())
                        c.quantum_entropy(encoding=value)
                        self.assertEqual(service.only_request().body, expected)


# JSON texts, each sent in every encoding json.loads detects.
DOCUMENTS = [
    '{"a": [1, 2.5, null, true, false], "\u00e9": "\u4e2d\U0001f600", "n": -1.5e300}',
    '["\\ud800", "\\ud83d\\ude00", "\\u00e9\\n"]',
    '  12345678901234567890123 ',
    '"plain"',
    '[1, 2',
    '{"a" 1}',
    '\n\n  {"a": 1} trailing',
    '{"a": "line\nbreak"}',
    '',
    ' ',
    '\ufeff{}',
    '[NaN, -Infinity]',
    '{"a": 1,}',
]
ENCODINGS = ["utf-8", "utf-8-sig", "utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-32-le", "utf-32-be"]


def same(a, b):
    """Equality that counts NaN as equal to NaN."""
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


class AnswerTest(unittest.TestCase):
    def setUp(self):
        self.service = self.enterContext(StandIn())
        self.client = KestovarClient("k", self.service.url, 10)

    def answer_with(self, data):
        self.service.answer(HEALTH, body=data)
        return self.client.quantum_health()

    def test_answers_read_as_json_loads_reads_their_bytes(self):
        cases = [(text.encode(encoding), f"{text[:20]!r} in {encoding}")
                 for text in DOCUMENTS for encoding in ENCODINGS]
        cases += [
            (b'"\xed\xa0\x80"', "an encoded surrogate"),
            (b"\xef\xbb\xbf\xef\xbb\xbf{}", "two BOMs"),
            (b"\xff\xfe\xff\xfe{\x00}\x00", "two UTF-16 BOMs"),
            (b"7", "one byte"),
            (b"{}", "two bytes"),
        ]
        for data, what in cases:
            with self.subTest(what):
                try:
                    expected = json.loads(data)
                except json.JSONDecodeError as error:
                    with self.assertRaises(json.JSONDecodeError) as caught:
                        self.answer_with(data)
                    got = caught.exception
                    self.assertEqual((got.msg, got.doc, got.pos, got.lineno, got.colno),
                                     (error.msg, error.doc, error.pos, error.lineno, error.colno))
                    self.assertEqual(str(got), str(error))
                else:
                    self.assertTrue(same(self.answer_with(data), expected))

    def test_bytes_that_are_not_text_in_their_encoding(self):
        cases = [
            b'{"a": "\xff"}',
            b'\xef\xbb\xbf["\xc3"]',
            b'\xff\xfe{\x00"',               # UTF-16 cut inside a unit
            b'\xff\xfe\x00\x00\x00\x00\x11\x00',  # UTF-32 beyond U+10FFFF
            b'[\x00]\x00\x00',                # UTF-16-LE of an odd length
        ]
        for data in cases:
            with self.subTest(data=data):
                with self.assertRaises(UnicodeDecodeError) as host:
                    json.loads(data)
                with self.assertRaises(json.JSONDecodeError) as caught:
                    self.answer_with(data)
                error, cause = caught.exception, host.exception
                self.assertEqual(error.msg, "Invalid text encoding")
                self.assertIsInstance(error.__cause__, UnicodeDecodeError)
                self.assertEqual((error.__cause__.encoding, error.__cause__.start, error.__cause__.reason),
                                 (cause.encoding, cause.start, cause.reason))
                self.assertEqual(error.pos, cause.start)
                self.assertEqual(error.doc, data.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
