"""Float and timestamp texts of the host-free JSON pieces, held up against the
host's own: repr() and json.dumps() for writing floats, float() for reading
them, datetime.isoformat() for timestamps, read back to the same fields. Driven
through the test-only json_text_tool of this build."""

import datetime
import json
import math
import os
import random
import struct
import subprocess
import unittest

SANITIZED = os.environ.get("KS_SANITIZED") == "1"
RANDOM_DOUBLES = 100_000 if SANITIZED else 1_000_000
RANDOM_TIMESTAMPS = 5_000 if SANITIZED else 50_000


# The tool of the build that CTest runs, unless one is named.
TOOL = os.environ.get("KS_JSON_TEXT_TOOL") or os.path.join(
    os.environ.get("KS_BUILD_PYTHON_DIR", "build/python"), "..", "tests", "common", "json_text_tool")


def run_tool(command, data):
    done = subprocess.run([TOOL, command], input=data, capture_output=True, timeout=300, check=False)
    if done.returncode != 0:
        raise AssertionError(f"json_text_tool {command} failed ({done.returncode}): {done.stderr.decode()}")
    return done.stdout.decode("ascii").split("\n")[:-1]


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bits_hex(value):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


def float_corpus(rng):
    """Random bit patterns over the whole range, then the values where the
    layout or the rounding changes."""
    values = [from_bits(rng.getrandbits(64)) for _ in range(RANDOM_DOUBLES)]
    values += [from_bits(rng.getrandbits(52) | (rng.getrandbits(1) << 63)) for _ in range(10_000)]  # subnormals
    values += [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308, 2.2250738585072014e-308,
               1.7976931348623157e308, -1.7976931348623157e308, 0.1, 1 / 3, 2 / 3, 100.0, 1e22, 1e23]
    for k in range(-325, 310):
        powers = [float(f"1e{k}"), float(f"9.999999999999999e{k}")] + ([10.0 ** k] if -324 < k < 309 else [])
        for v in powers:
            values += [v, -v, math.nextafter(v, 0.0), math.nextafter(v, math.inf)]
    for k in range(-1074, 1024):
        values.append(math.ldexp(1.0, k))
    for k in range(-2000, 2001):
        values += [float(2 ** 53 + k), float(-(2 ** 53) - k), float(10 ** 16 + k), float(10 ** 15 + k)]
    values += [math.nan, -math.nan, math.inf, -math.inf]
    return values


def expected_text(value):
    if math.isfinite(value):
        return repr(value)
    return json.dumps(value)  # the JSON words NaN, Infinity, -Infinity


class FloatText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.values = float_corpus(random.Random(20240601))

    def assert_lines_equal(self, inputs, got, want):
        self.assertEqual(len(got), len(want))
        wrong = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w]
        self.assertEqual(wrong[:10], [], f"{len(wrong)} of {len(want)} differ, e.g. input {inputs[wrong[0][0]]!r}"
                         if wrong else "")

    def test_writes_what_repr_and_json_write(self):
        data = struct.pack(f"<{len(self.values)}d", *self.values)
        got = run_tool("write-doubles", data)
        self.assert_lines_equal(self.values, got, [expected_text(v) for v in self.values])

    def test_reads_what_float_reads(self):
        rng = random.Random(7)
        texts = [repr(v) for v in self.values if math.isfinite(v)]
        texts += ["%.17e" % v for v in self.values[:20_000] if math.isfinite(v)]
        # Long digit strings, where rounding needs every digit.
        for _ in range(20_000):
            digits = str(rng.randrange(1, 10 ** rng.randrange(1, 40)))
            point = rng.randrange(len(digits) + 1)
            mantissa = (digits[:point] or "0") + ("." + digits[point:] if point < len(digits) else "")
            texts.append(f"{rng.choice(['', '-'])}{mantissa}{rng.choice(['e', 'E'])}"
                         f"{rng.choice(['', '+', '-'])}{rng.randrange(0, 340)}")
        # Halfway cases between neighbours, and the edges of the range.
        texts += ["2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623158e308",
                  "1.7976931348623159e308", "9007199254740993", "9007199254740993.000000000000000001",
                  "1e400", "-1e400", "1e-400", "-1e-400", "0e999999999999999999999", "-0", "-0.0", "0",
                  "0." + "0" * 400 + "1e400", "1" + "0" * 400 + "e-400", "123456789012345678901234567890"]
        got = run_tool("read-doubles", "".join(t + "\n" for t in texts).encode())
        self.assert_lines_equal(texts, got, [bits_hex(float(t)) for t in texts])

    def test_refuses_what_is_no_json_number(self):
        texts = ["", "-", "+1", " 1", "1 ", "01", "-01", "1.", ".5", "1.e5", "1e", "1e+", "1e-", "e5",
                 "1_000", "0x10", "inf", "nan", "Infinity", "NaN", "--1", "1.5.5", "1e5.5", "١"]
        got = run_tool("read-doubles", "".join(t + "\n" for t in texts).encode("utf-8"))
        self.assertEqual(got, ["-"] * len(texts))


def random_timestamp(rng):
    tz = None
    kind = rng.randrange(5)
    if kind == 1:
        tz = datetime.timezone.utc
    elif kind == 2:
        tz = datetime.timezone(datetime.timedelta(minutes=rng.randrange(-1439, 1440)))
    elif kind == 3:
        tz = datetime.timezone(datetime.timedelta(seconds=rng.randrange(-86399, 86400)))
    elif kind == 4:
        tz = datetime.timezone(datetime.timedelta(microseconds=rng.randrange(-86_399_999_999, 86_400_000_000)))
    year = rng.randrange(1, 10000)
    month = rng.randrange(1, 13)
    day = rng.randrange(1, 32)
    while True:
        try:
            return datetime.datetime(year, month, day, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                                     rng.choice([0, rng.randrange(1_000_000)]), tzinfo=tz)
        except ValueError:
            day -= 1


def fields_line(ts):
    offset = ts.utcoffset()
    offset_us = 0 if offset is None else offset // datetime.timedelta(microseconds=1)
    return (f"{ts.year} {ts.month} {ts.day} {ts.hour} {ts.minute} {ts.second} {ts.microsecond} "
            f"{0 if offset is None else 1} {offset_us}")


class TimestampText(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rng = random.Random(99)
        cls.stamps = [random_timestamp(rng) for _ in range(RANDOM_TIMESTAMPS)]
        cls.stamps += [datetime.datetime(1, 1, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
                       datetime.datetime(2024, 2, 29, 0, 0, 0, 600),
                       datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(-datetime.timedelta(microseconds=1))),
                       datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(seconds=1)))]

    def test_writes_what_isoformat_writes(self):
        got = run_tool("write-timestamps", "".join(fields_line(t) + "\n" for t in self.stamps).encode())
        self.assertEqual(got, [t.isoformat() for t in self.stamps])

    def test_reads_back_what_isoformat_writes(self):
        # An offset with a fraction of a second is left to the host parser,
        # which reads it its own way; every other text reads back as the host
        # parser reads it.
        texts = [t.isoformat() for t in self.stamps]
        got = run_tool("read-timestamps", "".join(t + "\n" for t in texts).encode())
        expected = ["-" if t.utcoffset() is not None and t.utcoffset().microseconds
                    else fields_line(datetime.datetime.fromisoformat(text))
                    for t, text in zip(self.stamps, texts)]
        self.assertEqual(got, expected)
        self.assertIn("-", got)

    def test_leaves_other_texts_to_the_host_parser(self):
        # The host reads all but the last group; none of them is a text the writer makes.
        texts = ["2024-01-01", "2024-01-01T10:00", "2024-01-01 10:00:00", "2024-01-01t10:00:00",
                 "2024-01-01T10:00:00Z", "2024-01-01T10:00:00.000", "2024-01-01T10:00:00.000000",
                 "2024-01-01T10:00:00+00:00:00", "2024-01-01T10:00:00-00:00", "2024-01-01T10:00:00+0100",
                 "2024-01-01T10:00:00+01", "20240101T100000", "2024-01-01T10:00:00.123",
                 "2024-01-01T10:00:00+01:00:00.000000",
                 "", "2024-13-01T00:00:00", "2023-02-29T00:00:00", "2024-04-31T00:00:00", "0000-01-01T00:00:00",
                 "2024-01-01T24:00:00", "2024-01-01T10:60:00", "2024-01-01T10:00:60", "2024-01-01T10:00:00+24:00",
                 "2024-01-01T10:00:00+01:00x", "2024-01-01T10:00:00x", "+2024-01-01T10:00:00", "2024-01-01T1:00:00"]
        got = run_tool("read-timestamps", "".join(t + "\n" for t in texts).encode())
        self.assertEqual(got, ["-"] * len(texts))


if __name__ == "__main__":
    unittest.main()
