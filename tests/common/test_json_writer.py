"""The library's JSON writer held against the host's json.dumps.

Every case runs through every in-memory sink (a str, a bytes object, the
reusable buffer) and must give the host's text byte for byte, or the host's
error: the same type and the same message.
"""
import base64
import enum
import io
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest
from collections import OrderedDict

import json_writer_probe as probe

LAYOUTS = [
    dict(indent=None, sort_keys=False),
    dict(indent=None, sort_keys=True),
    dict(indent=0, sort_keys=False),
    dict(indent=2, sort_keys=True),
    dict(indent="\t", sort_keys=False),
    dict(indent=-1, sort_keys=True),
]
SINKS = ("str", "bytes", "buffer")


def outcome(fn):
    try:
        return ("text", fn())
    except Exception as e:  # the kind and text of the error are what is compared
        return ("error", type(e), str(e))


class Differential(unittest.TestCase):
    def assert_same(self, value, **options):
        options.setdefault("indent", None)
        expected = outcome(lambda: json.dumps(value, **options))
        for sink in SINKS:
            with self.subTest(sink=sink, options=options):
                got = outcome(lambda: probe.dumps(value, sink=sink, **options))
                if got[0] == "text" and sink != "str":
                    got = ("text", got[1].decode("utf-8", "surrogatepass"))
                self.assertEqual(got, expected)

    def assert_same_in_every_layout(self, value, **options):
        for layout in LAYOUTS:
            self.assert_same(value, **layout, **options)


class Strings(Differential):
    def test_every_character_of_the_first_planes_and_the_edges_of_the_last(self):
        # One str per width: 1-byte, 2-byte (surrogates included) and 4-byte.
        latin = "".join(map(chr, range(0x100)))
        bmp = "".join(map(chr, range(0x100, 0x10000)))
        astral = "".join(map(chr, [0x10000, 0x1F600, 0x10FFFF, 0xFFFF, 0xD800, 0xDFFF, 0x41, 0x7F]))
        for text in (latin, bmp, astral, latin + astral):
            self.assert_same(text)
            self.assert_same([text, {text: text}], sort_keys=True)

    def test_an_escape_at_every_position_around_the_block_edges(self):
        # Plain runs are copied 16 units at a time: escapes just before,
        # on and after each block edge, in each width.
        for filler in ("a", "\u00e9", "\u4e2d", "\U0001f600"):
            for special in ('"', "\\", "\n", "\x00", "\x1f", "\x7f", "/", "\u2028", "\ud83d", "\U0001f600"):
                cases = []
                for length in range(0, 40):
                    for at in range(length):
                        cases.append(filler * at + special + filler * (length - at - 1))
                self.assert_same(cases)

    def test_long_texts_cross_the_reserve_pieces(self):
        rng = random.Random(7)
        for alphabet in ("abc xyz", "abc\"\\\n\x01", "\u00e9\u00ff", "\u4e2d\u6587", "\U0001f600a\ud800"):
            text = "".join(rng.choice(alphabet) for _ in range(150_000))
            self.assert_same(text)
            self.assert_same({"k": text, text: 1})

    def test_str_subclasses_and_text_enumerations_are_their_text(self):
        class Text(str):
            def __str__(self):
                return "not this"

        class Color(str, enum.Enum):
            RED = "r\u00e9d"

        class Mode(enum.StrEnum):
            FAST = "fast"

        self.assert_same_in_every_layout([Text("abc\u1234"), Color.RED, Mode.FAST, {Color.RED: Mode.FAST}])


class LargeTexts(Differential):
    """A new str or bytes is written through blocks of memory the thread
    keeps between calls and then copied whole: texts over many blocks, more
    than the thread keeps, writers nested in a hook or running in other
    threads, and a write that fails halfway."""

    WIDTHS = ("abc xyz", "a\"\\\n\x01\x7f/", "\u00e9\u00ff ", "\u4e2d\u2028\ud800", "\U0001f600a\udfff")

    def document(self, seed, size):
        rng = random.Random(seed)
        items, total = [], 0
        while total < size:
            text = "".join(rng.choice(rng.choice(self.WIDTHS)) for _ in range(rng.randrange(0, 300)))
            items.append(text if rng.random() < 0.7 else {text: rng.random()})
            total += 6 * len(text)
        return items

    def test_documents_over_many_blocks_in_every_width(self):
        for seed, size in ((1, 700_000), (2, 5_000_000)):
            with self.subTest(size=size):
                self.assert_same(self.document(seed, size))
        self.assert_same(["\u4e2d" * 70_000] * 12, indent=2)

    def test_a_hook_that_writes_json_itself(self):
        inner = self.document(3, 600_000)

        class Payload:
            pass

        def written_by(dumps):
            return lambda o: {"inner": dumps(inner), "tail": ["\u00e9"] * 1000}

        value = [self.document(4, 300_000), Payload(), "after", Payload()]
        self.assertEqual(probe.dumps(value, default=written_by(probe.dumps)),
                         json.dumps(value, default=written_by(json.dumps)))

    def test_a_write_that_fails_halfway_leaves_the_next_one_whole(self):
        broken = self.document(5, 900_000) + [object()]
        for sink in SINKS:
            with self.assertRaises(TypeError):
                probe.dumps(broken, sink=sink)
        self.assert_same(self.document(6, 400_000))

    def test_threads_writing_at_once(self):
        import threading
        import time

        def yielding(o):
            time.sleep(0)  # lets the other threads run in the middle of a text
            return "p"

        documents = [self.document(10 + k, 500_000) + [object()] + self.document(20 + k, 200_000) for k in range(4)]
        results = [None] * len(documents)

        def write(k):
            results[k] = [probe.dumps(documents[k], default=yielding, sink=sink) for sink in ("str", "bytes")]

        threads = [threading.Thread(target=write, args=(k,)) for k in range(len(documents))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for document, (text, data) in zip(documents, results):
            expected = json.dumps(document, default=yielding)
            self.assertEqual(text, expected)
            self.assertEqual(data, expected.encode())


class Numbers(Differential):
    def test_a_float_corpus_of_random_bit_patterns(self):
        rng = random.Random(2024)
        corpus = [struct.unpack("<d", rng.randbytes(8))[0] for _ in range(100_000)]
        # Random bits rarely land near zero or on round numbers.
        corpus += [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(52)))[0] for _ in range(2000)]
        corpus += [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 2.225073858507201e-308,
                   1.7976931348623157e308, math.inf, -math.inf, math.nan, 1e-4, 1e-5, 0.0001234,
                   1e15, 1e16, 9999999999999998.0, 1e16 - 2, 123456789012345680.0, 0.1, 1 / 3, 100.0]
        corpus += [float(rng.randrange(-(10**6), 10**6)) * 10.0 ** rng.randrange(-30, 30) for _ in range(5000)]
        self.assert_same(corpus)
        self.assert_same({f: i for i, f in enumerate(corpus[:3000])})

    def test_integers_at_every_width(self):
        ints = [0, 1, -1, 2**30 - 1, 2**30, -(2**30), 2**62, 2**63 - 1, 2**63, -(2**63), -(2**63) - 1,
                2**64, 10**100, -(10**1000), int("9" * 4300)]
        self.assert_same_in_every_layout(ints)
        self.assert_same_in_every_layout({i: i for i in ints[:12]})

    def test_ints_beyond_the_hosts_digit_limit_fail_as_the_host_does(self):
        self.assert_same([1, 10**4300])
        self.assert_same({10**4300: 1})

    def test_number_subclasses_and_enumerations(self):
        class Int(int):
            def __repr__(self):
                return "nope"

        class Float(float):
            def __repr__(self):
                return "nope"

        class Level(enum.IntEnum):
            L65 = 65

        class Ratio(float, enum.Enum):
            HALF = 0.5

        class Flag(enum.IntFlag):
            A = 1
            B = 2

        values = [Int(5), Int(2**70), Float(1.5), Level.L65, Ratio.HALF, Flag.A | Flag.B, True, False, None]
        self.assert_same_in_every_layout(values)
        self.assert_same_in_every_layout({Level.L65: 1, Float(2.5): 2, Int(3): 3})

    def test_nan_and_the_infinities_without_allow_nan(self):
        class Float(float):
            def __repr__(self):
                return "custom"

        for value in (math.nan, -math.inf, [1.0, math.inf], {math.nan: 1}, Float("inf")):
            self.assert_same(value, allow_nan=False)
            self.assert_same(value, allow_nan=False, indent=2)
        self.assert_same([1.5, -0.0, {2.5: 1}], allow_nan=False)


class Containers(Differential):
    def test_nesting_and_empty_containers(self):
        value = {"a": [], "b": {}, "c": [[], [{}], {"x": [1, [2, [3, {}]]]}], "d": (1, (2,), ()),
                 "e": [None, True, "s", 1.5]}
        self.assert_same_in_every_layout(value)
        self.assert_same_in_every_layout([])
        self.assert_same_in_every_layout({})

    def test_keys_of_every_kind_and_their_order(self):
        self.assert_same_in_every_layout({"b": 1, "a": 2, "B": 3, "\U00010000": 4, "\uffff": 5, "\u00e9": 6,
                                          "": 7, "ab": 8, "a\x00": 9})
        self.assert_same_in_every_layout({10: "a", 9: "b", 2.5: "c", True: "d", None: "e", -1: "f"})
        self.assert_same_in_every_layout({None: 1})

    def test_sorting_follows_code_points_across_widths(self):
        rng = random.Random(3)
        pool = "aAzZ\u00e9\u00ff\u0100\u4e2d\uffff\U00010000\U0001f600\ud800"
        keys = {"".join(rng.choice(pool) for _ in range(rng.randrange(0, 5))) for _ in range(2000)}
        self.assert_same({k: 0 for k in keys}, sort_keys=True)

    def test_maps_sharing_their_key_objects_sort_each_by_its_own_keys(self):
        # Maps built from one set of key objects in several insertion orders,
        # more shapes than are remembered, nested in each other and mixed
        # with maps of equal but distinct keys and with key sets that start
        # alike: each is sorted by its own keys.
        rng = random.Random(5)
        keys = ["".join(rng.choice("abcXYZ\u00e9\u4e2d") for _ in range(rng.randrange(1, 4))) + str(i)
                for i in range(12)]
        shapes = []
        for size in (2, 3, 5, 12):
            for _ in range(4):
                shapes.append(rng.sample(keys, size))
        shapes.append(keys[:3])
        shapes.append(keys[:4])
        records = []
        for i in range(300):
            shape = rng.choice(shapes)
            record = {k: i for k in shape}
            if i % 7 == 0:
                record[shape[0]] = {k: [i] for k in rng.choice(shapes)}
            if i % 11 == 0:
                record = {"".join(k): i for k in shape}  # equal keys, other objects
            records.append(record)
        self.assert_same(records, sort_keys=True)
        self.assert_same(records, sort_keys=True, indent=2)

    def test_keys_that_cannot_be_sorted_fail_as_the_host_does(self):
        for mapping in ({"a": 1, 2: 3}, {None: 1, 1: 2}, {1: 1, "a": 2, None: 3}):
            self.assert_same_in_every_layout(mapping)

    def test_keys_without_a_json_form(self):
        import datetime

        for key in ((1, 2), datetime.date(2020, 1, 1), b"x", frozenset()):
            self.assert_same_in_every_layout({key: 1})
            self.assert_same_in_every_layout({"a": 1, key: 1})

    def test_subclasses_of_the_containers(self):
        class List(list):
            def __iter__(self):
                return iter(["iterated"])

        class Tuple(tuple):
            def __iter__(self):
                return iter(["iterated"])

        class Dict(dict):
            def items(self):
                return [("from", "items"), ("a", 1)]

        class Hollow(list):
            def __iter__(self):
                return iter([])

        class Falsy(list):
            def __bool__(self):
                return False

            def __len__(self):
                return 0

        value = [List([1, 2]), Tuple((3,)), Dict(z=1), OrderedDict([("b", 1), ("a", 2)]), Hollow([1]),
                 Falsy([1, 2]), {"in": List([5])}]
        self.assert_same_in_every_layout(value)

    def test_circular_values(self):
        looped_list = [1]
        looped_list.append(looped_list)
        looped_dict = {}
        looped_dict["self"] = [looped_dict]

        class Self:
            pass

        for value in (looped_list, looped_dict, {"a": Self()}):
            self.assert_same_in_every_layout(value, default=lambda o: o)
        shared = [1, 2]
        self.assert_same_in_every_layout([shared, shared, {"x": shared}])

    def test_deep_but_legal_nesting(self):
        value = []
        for i in range(400):
            value = [i, {"k": value}]
        self.assert_same_in_every_layout(value)


class Fallback(Differential):
    def test_the_hook_and_what_it_returns(self):
        class Point:
            def __init__(self, x):
                self.x = x

        class Opaque:
            pass

        def hook(o):
            if isinstance(o, Point):
                return {"x": o.x, "nested": Point(o.x - 1)} if o.x else [o.x, "end"]
            if isinstance(o, (set, frozenset)):
                return sorted(o)
            if isinstance(o, bytes):
                return o.decode("latin-1")
            if isinstance(o, complex):
                return Opaque()
            raise ValueError(f"refused {type(o).__name__}")

        self.assert_same_in_every_layout([Point(3), {1, 3, 2}, b"\xff", {"k": frozenset("ab")}], default=hook)
        self.assert_same_in_every_layout([1, complex(1, 2)], default=hook)
        self.assert_same_in_every_layout([1, Opaque()], default=hook)

    def test_without_a_hook_the_hosts_refusal(self):
        class Thing:
            pass

        for value in ([Thing()], {"a": {1, 2}}, b"bytes", bytearray(b"x"), Thing):
            self.assert_same_in_every_layout(value)

    def test_a_hook_that_empties_the_map_being_written(self):
        holder = {"a": object(), "b": [1, 2, 3], "c": "text"}

        def hook(o):
            holder.clear()
            return "gone"

        # The host's indented writer walks the live map and fails; whatever
        # the writer answers, it must not crash or read freed members.
        for layout in LAYOUTS:
            holder.update({"a": object(), "b": [1, 2, 3], "c": "text"})
            outcome(lambda: probe.dumps(holder, default=hook, **layout))


def base64_tag(o):
    """What the probe's native hook writes for exact bytes, as a host fallback."""
    if isinstance(o, bytes):
        return {"$b64": base64.b64encode(o).decode()}
    if isinstance(o, bytearray):
        return ["declined", len(o)]
    raise TypeError(f"Object of type {type(o).__name__} is not JSON serializable")


class NativeValues(Differential):
    """A native-value hook writes, in place, the one-member object the
    fallback would return: same text, same errors, in every sink."""

    def assert_native_same(self, value, **layout):
        expected = outcome(lambda: json.dumps(value, default=base64_tag, **layout))
        for sink in SINKS:
            with self.subTest(sink=sink, layout=layout):
                got = outcome(lambda: probe.dumps(value, sink=sink, native_bytes=True, default=base64_tag, **layout))
                if got[0] == "text" and sink != "str":
                    got = ("text", got[1].decode())
                self.assertEqual(got, expected)

    def test_tagged_objects_at_every_place_and_layout(self):
        class Bytes(bytes):
            pass

        values = [
            b"", b"a", b"ab", b"abc", bytes(range(256)),
            [b"x", [b"yy", {"k": b"zzz"}], {}],
            {"b": b"\xff" * 5, "a": [b"", bytearray(b"q")], "c": Bytes(b"sub")},
            (b"t",),
        ]
        for value in values:
            for layout in LAYOUTS:
                self.assert_native_same(value, **layout)

    def test_long_values_cross_the_reserve_pieces(self):
        # 3 * 16384 bytes fill one reserve exactly; one more needs padding.
        for size in (3 * 16384 - 1, 3 * 16384, 3 * 16384 + 1, 200_001):
            data = random.Random(size).randbytes(size)
            self.assert_native_same([data], indent=2)
            with tempfile.TemporaryFile() as f:
                probe.dump_to_fd({"d": data}, f.fileno(), native_bytes=True)
                f.seek(0)
                self.assertEqual(f.read(), json.dumps({"d": data}, default=base64_tag).encode())

    def test_a_tagged_value_costs_the_nesting_the_fallback_would(self):
        def first_failing_depth(dumps, leaf):
            def fails(depth):
                value = leaf
                for _ in range(depth):
                    value = [value]
                try:
                    dumps(value)
                    return False
                except RecursionError:
                    return True
            low, high = 1, 20_000
            while low < high:
                middle = (low + high) // 2
                low, high = (low, middle) if fails(middle) else (middle + 1, high)
            return low

        host = lambda v: json.dumps(v, default=base64_tag)
        ours = lambda v: probe.dumps(v, native_bytes=True, default=base64_tag)
        # The writers start at different depths: the tag's own cost is compared.
        self.assertEqual(first_failing_depth(ours, "s") - first_failing_depth(ours, b"b"),
                         first_failing_depth(host, "s") - first_failing_depth(host, b"b"))


class Options(Differential):
    def test_indent_forms(self):
        value = {"a": [1, {"b": None}], "c": "d"}
        for indent in (None, 0, 1, 4, -3, "", "\t", "--", True, "\u2192", "\u2192\U0001f600"):
            with self.subTest(indent=indent):
                expected = json.dumps(value, indent=indent)
                self.assertEqual(probe.dumps(value, indent=indent), expected)
                for sink in ("bytes", "buffer"):
                    self.assertEqual(probe.dumps(value, indent=indent, sink=sink), expected.encode())

    def test_bad_indent_fails_as_the_host_does_except_for_a_bare_str(self):
        for indent in (2.5, [1], object()):
            self.assert_same([1], indent=indent)
            self.assert_same("just text", indent=indent)

    def test_the_reusable_buffer_holds_only_the_latest_text(self):
        big = ["x" * 1000] * 1000
        self.assertEqual(probe.dumps(big, sink="buffer"), json.dumps(big).encode())
        self.assertEqual(probe.dumps([1], sink="buffer"), b"[1]")
        self.assert_same({"after": "reuse"})


class FileDescriptorSink(unittest.TestCase):
    def written(self, value, **options):
        with tempfile.TemporaryFile() as f:
            probe.dump_to_fd(value, f.fileno(), **options)
            f.seek(0)
            return f.read()

    def test_same_text_as_the_host_through_the_stream_buffer(self):
        rng = random.Random(11)
        record = {"kid": "k\u00e9y", "n": 1.25, "tags": ["a", "\U0001f600"], "meta": {"x": None}}
        documents = [
            {"version": "1.0", "keys": [dict(record, i=i, pad="p" * rng.randrange(200)) for i in range(3000)]},
            "x" * 300_000,
            ["\u4e2d" * 70_000],
            [],
        ]
        for value in documents:
            for layout in LAYOUTS:
                with self.subTest(layout=layout):
                    self.assertEqual(self.written(value, **layout), json.dumps(value, **layout).encode())

    def test_errors_of_the_value_and_of_the_descriptor(self):
        with self.assertRaises(TypeError):
            self.written({"a": object()}, indent=2)
        read_end, write_end = os.pipe()
        os.close(write_end)
        os.close(read_end)
        with self.assertRaises(OSError):
            probe.dump_to_fd([1], read_end)


DEEP_NESTING = textwrap.dedent(
    """
    import sys, threading
    import json_writer_probe as probe

    sys.setrecursionlimit(1_000_000)
    threading.stack_size(256 * 1024)
    results = []

    def run():
        nested = []
        for _ in range(200_000):
            nested = [nested]
        mapping = {}
        for _ in range(200_000):
            mapping = {"k": mapping}

        class Box:
            pass

        def unbox(o):
            return [Box()]

        for value, hook in ((nested, None), (mapping, None), (Box(), unbox)):
            for indent in (None, 2):
                try:
                    probe.dumps(value, indent=indent, default=hook)
                    results.append("written")
                except RecursionError:
                    results.append("RecursionError")

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(" ".join(results))
    """
)


class DeepNesting(unittest.TestCase):
    def test_nesting_beyond_a_small_threads_stack_is_a_recursion_error(self):
        done = subprocess.run([sys.executable, "-c", DEEP_NESTING], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.split(), ["RecursionError"] * 6)


if __name__ == "__main__":
    unittest.main()
