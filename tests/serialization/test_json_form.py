"""The JSON text form, its hooks, and the compact form."""
import base64
import dataclasses
import json
import math
import unittest
from datetime import date, datetime, timedelta, timezone

import serialization
from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer

from fixtures import (ODD_ZONE, Both, Color, Holder, KeyPair, KeyRecord, Level, Status, TakesDict,
                      WithToDict, WithValue, key_record)

CANONICAL_EXAMPLE = {"t": datetime(2024, 1, 2, 3, 4, 5), "b": b"abc"}


def canonical(value):
    return ArtifactSerializer().to_json(value, indent=None)


class ModuleLayoutTest(unittest.TestCase):
    def test_names_and_bases(self):
        names = [n for n in vars(serialization) if not n.startswith("__")]
        order = ["T", "ArtifactEncoder", "ArtifactDecoder", "ArtifactSerializer",
                 "to_json", "from_json", "to_compact", "from_compact"]
        self.assertEqual([n for n in names if n in order], order)
        self.assertTrue(issubclass(ArtifactEncoder, json.JSONEncoder))
        self.assertTrue(issubclass(ArtifactDecoder, json.JSONDecoder))
        self.assertEqual(ArtifactSerializer.__bases__, (object,))
        self.assertEqual(serialization.T.__name__, "T")

    def test_serializer_keeps_its_key_as_given(self):
        key = bytearray(b"k")
        self.assertIs(ArtifactSerializer(key)._encryption_key, key)
        self.assertIs(ArtifactSerializer(encryption_key=None)._encryption_key, None)
        self.assertIsNone(ArtifactSerializer()._encryption_key)


class JsonTextTest(unittest.TestCase):
    def test_canonical_example(self):
        self.assertEqual(canonical(CANONICAL_EXAMPLE),
                         '{"b": {"$bytes": "YWJj"}, "t": {"$datetime": "2024-01-02T03:04:05"}}')

    def test_indented_example_and_default_options(self):
        expected = ('{\n  "b": {\n    "$bytes": "YWJj"\n  },\n  "t": {\n'
                    '    "$datetime": "2024-01-02T03:04:05"\n  }\n}')
        self.assertEqual(ArtifactSerializer().to_json(CANONICAL_EXAMPLE), expected)
        self.assertEqual(len(expected.splitlines()), 8)
        self.assertEqual(json.dumps(CANONICAL_EXAMPLE, cls=ArtifactEncoder, indent=2, sort_keys=True), expected)

    def test_layouts(self):
        value = {"a": [1, [], {}], "b": {}}
        cases = [
            (None, '{"a": [1, [], {}], "b": {}}'),
            (0, '{\n"a": [\n1,\n[],\n{}\n],\n"b": {}\n}'),
            (-3, '{\n"a": [\n1,\n[],\n{}\n],\n"b": {}\n}'),
            ("\t", '{\n\t"a": [\n\t\t1,\n\t\t[],\n\t\t{}\n\t],\n\t"b": {}\n}'),
            ("→", '{\n→"a": [\n→→1,\n→→[],\n→→{}\n→],\n→"b": {}\n}'),
        ]
        for indent, expected in cases:
            with self.subTest(indent=indent):
                self.assertEqual(ArtifactSerializer().to_json(value, indent=indent), expected)
        self.assertEqual(ArtifactSerializer().to_json([], indent=4), "[]")

    def test_scalars(self):
        cases = [
            (None, "null"), (True, "true"), (False, "false"), (0, "0"), (-17, "-17"),
            (10**30, "1" + "0" * 30), (Level.LEVEL_65, "65"), (Status.ACTIVE, '"active"'),
            (0.0001, "0.0001"), (2.5, "2.5"), (100.0, "100.0"), (1e-05, "1e-05"), (1e16, "1e+16"),
            (123456789012345678.0, "1.2345678901234568e+17"), (-0.0, "-0.0"),
            (math.nan, "NaN"), (math.inf, "Infinity"), (-math.inf, "-Infinity"),
            ("a/b", '"a/b"'), ('"\\\b\f\n\r\t', '"\\"\\\\\\b\\f\\n\\r\\t"'),
            ("\x7f\u00e9\U0001F600\ud800", '"\\u007f\\u00e9\\ud83d\\ude00\\ud800"'),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(canonical(value), expected)
                self.assertEqual(canonical([value]), "[" + expected + "]")

    def test_keys(self):
        self.assertEqual(canonical({10: "x", 9: "y"}), '{"9": "y", "10": "x"}')
        self.assertEqual(canonical({"B": 1, "a": 2, "\uffff": 3, "\U00010000": 4}),
                         '{"B": 1, "a": 2, "\\uffff": 3, "\\ud800\\udc00": 4}')
        self.assertEqual(canonical({2.5: 0, True: 1, 0: 2}), '{"0": 2, "true": 1, "2.5": 0}')
        self.assertEqual(canonical({None: 1}), '{"null": 1}')
        self.assertEqual(ArtifactSerializer().to_json({"b": 1, 2: 2}, indent=None, sort_keys=False),
                         '{"b": 1, "2": 2}')
        for bad in ({"b": 1, 2: 2}, {None: 1, "a": 2}):
            with self.subTest(keys=list(bad)):
                self.assertRaises(TypeError, canonical, bad)
        for indent in (None, 2):
            with self.assertRaisesRegex(TypeError, "keys must be str, int, float, bool or None"):
                ArtifactSerializer().to_json({(1, 2): 1}, indent=indent)

    def test_sorted_keys_read_back(self):
        text = canonical({9: "a", 10: "b"})
        self.assertEqual(serialization.from_json(text), {"9": "a", "10": "b"})
        self.assertEqual(canonical(serialization.from_json(text)), '{"10": "b", "9": "a"}')

    def test_circular_values(self):
        loop = []
        loop.append(loop)
        me = WithValue(None)
        me.value = me
        for value in (loop, {"a": [loop]}, me):
            for indent in (None, 2):
                with self.subTest(value=type(value), indent=indent):
                    with self.assertRaisesRegex(ValueError, "Circular reference detected"):
                        ArtifactSerializer().to_json(value, indent=indent)

    def test_timestamps_in_many_zones(self):
        # More zones than the writer remembers, each met twice, one offset
        # also under a name of its own.
        zones = [timezone(timedelta(minutes=m)) for m in range(-600, 600, 25)]
        zones += [timezone(timedelta(minutes=-600), "named"), timezone(timedelta(seconds=59, microseconds=1))]
        stamps = [datetime(2024, 1, 2, 3, 4, 5, tzinfo=zone) for zone in zones * 2]
        self.assertEqual(json.loads(canonical(stamps)), [{"$datetime": s.isoformat()} for s in stamps])


class WriteHookTest(unittest.TestCase):
    def test_hook_results(self):
        aware = datetime(2024, 5, 6, 7, 8, 9, 600, tzinfo=ODD_ZONE)
        cases = [
            (datetime(2024, 1, 2, 3, 4, 5), {"$datetime": "2024-01-02T03:04:05"}),
            (datetime(2024, 1, 2, 3, 4, 5, 600), {"$datetime": "2024-01-02T03:04:05.000600"}),
            (aware, {"$datetime": aware.isoformat()}),
            (b"", {"$bytes": ""}),
            (b"\xff\xfe", {"$bytes": "//4="}),
            (WithValue(datetime(2020, 1, 1)), {"$datetime": "2020-01-01T00:00:00"}),
            (Color.RED, [255, 0, 0]),
            (Holder(value=5), 5),
            (Both({"x": 1}), "the value"),
            (WithToDict({"k": b"\x00"}), {"k": {"$bytes": "AA=="}}),
            (KeyPair(b"pk", b"sk", Level.LEVEL_44),
             {"public_key": {"$bytes": "cGs="}, "private_key": {"$bytes": "c2s="}, "level": 44}),
        ]
        encoder = ArtifactEncoder()
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(json.loads(canonical([value]))[0], expected)
                # The hook itself, as a host application would meet it.
                if not isinstance(value, (Holder, KeyPair)):
                    self.assertEqual(json.loads(json.dumps(encoder.default(value), cls=ArtifactEncoder)), expected)

    def test_record_inside_a_value_is_its_field_map(self):
        record = key_record()
        written = json.loads(canonical({"k": record}))["k"]
        self.assertEqual(written["created_at"], {"$datetime": "2024-01-02T03:04:05+00:00"})
        self.assertEqual(written["status"], "active")
        self.assertEqual(list(written), sorted(f.name for f in dataclasses.fields(KeyRecord)))

    def test_refusals(self):
        for value in (date(2024, 1, 1), bytearray(b"x"), memoryview(b"x"), {1, 2}, object(), KeyPair):
            with self.subTest(value=value):
                with self.assertRaisesRegex(TypeError, "is not JSON serializable"):
                    canonical([value])
                with self.assertRaises(TypeError):
                    ArtifactEncoder().default(value)

    def test_record_type_goes_on_to_to_dict(self):
        @dataclasses.dataclass
        class Config:
            x: int = 1

            @classmethod
            def to_dict(cls):
                return {"type": cls.__name__}

        self.assertEqual(canonical([Config]), '[{"type": "Config"}]')

    def test_value_lookup_errors_propagate(self):
        class Broken:
            @property
            def value(self):
                raise KeyError("inside")

        self.assertRaises(KeyError, canonical, [Broken()])

    def test_host_encoder_with_own_hook(self):
        text = json.dumps([{1}], cls=ArtifactEncoder, default=lambda o: sorted(o))
        self.assertEqual(text, "[[1]]")


class ReadHookTest(unittest.TestCase):
    def test_tagged_objects(self):
        cases = [
            ('{"$datetime": "2024-01-02T03:04:05", "x": 1}', datetime(2024, 1, 2, 3, 4, 5)),
            ('{"$bytes": "YWJj", "$datetime": "2024-01-02T03:04:05+05:30"}',
             datetime(2024, 1, 2, 3, 4, 5, tzinfo=timezone(timedelta(hours=5, minutes=30)))),
            ('{"$bytes": "YW Jj\\n"}', b"abc"),
            ('{"$bytes": ""}', b""),
            ('[{"a": {"$bytes": "AA=="}}]', [{"a": b"\x00"}]),
            ('{"$datetime2": "x"}', {"$datetime2": "x"}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(serialization.from_json(text), expected)
                self.assertEqual(json.loads(text, cls=ArtifactDecoder), expected)

    def test_aware_and_naive_timestamps_come_back_as_written(self):
        for ts in (datetime(2024, 1, 2, 3, 4, 5, 7), datetime(1999, 12, 31, tzinfo=ODD_ZONE)):
            back = serialization.from_json(serialization.to_json({"t": ts}))["t"]
            self.assertEqual((back, back.utcoffset()), (ts, ts.utcoffset()))

    def test_bad_tagged_values(self):
        cases = [
            ('{"$bytes": 5}', TypeError),
            ('{"$bytes": null}', TypeError),
            ('{"$bytes": "\\u00e9"}', ValueError),
            ('{"$bytes": "YWJ"}', ValueError),
            ('{"$datetime": 5}', TypeError),
            ('{"$datetime": "2024-13-01T00:00:00"}', ValueError),
        ]
        for text, error in cases:
            with self.subTest(text=text):
                self.assertRaises(error, serialization.from_json, text)
                self.assertRaises(error, json.loads, text, cls=ArtifactDecoder)

    def test_decoder_construction(self):
        with self.assertRaisesRegex(TypeError, r"JSONDecoder\.__init__\(\) got multiple values for keyword "
                                               r"argument 'object_hook'"):
            ArtifactDecoder(object_hook=dict)
        self.assertRaises(TypeError, ArtifactDecoder, None)
        self.assertRaises(TypeError, ArtifactDecoder, no_such_option=1)
        pairs = ArtifactDecoder(object_pairs_hook=dict)
        self.assertEqual(pairs.decode('{"$bytes": "YWJj"}'), {"$bytes": "YWJj"})
        strict_off = ArtifactDecoder(strict=False, parse_int=str)
        self.assertEqual(strict_off.decode('["a\tb", 12]'), ["a\tb", "12"])
        decoder = ArtifactDecoder()
        self.assertEqual(decoder.object_hook, decoder._object_hook)

    def test_round_trip_of_written_kinds(self):
        value = {"tuple": (1, 2), "enum": Status.ROTATED, "level": Level.LEVEL_44, "nan": math.nan,
                 "record": key_record(), "inf": -math.inf}
        back = serialization.from_json(serialization.to_json(value))
        self.assertEqual(back["tuple"], [1, 2])
        self.assertIs(type(back["enum"]), str)
        self.assertIs(type(back["level"]), int)
        self.assertTrue(math.isnan(back["nan"]))
        self.assertEqual(back["inf"], -math.inf)
        self.assertEqual(back["record"]["created_at"], key_record().created_at)


class TopLevelTest(unittest.TestCase):
    def test_conversion(self):
        record = key_record()
        self.assertEqual(json.loads(canonical(record)), record.to_dict())
        self.assertEqual(canonical(KeyPair(b"a", b"b")),
                         '{"level": 65, "private_key": {"$bytes": "Yg=="}, "public_key": {"$bytes": "YQ=="}}')
        self.assertEqual(canonical(datetime(2024, 1, 2)), '{"$datetime": "2024-01-02T00:00:00"}')
        self.assertEqual(canonical(b"abc"), '{"$bytes": "YWJj"}')
        self.assertEqual(canonical(None), "null")
        self.assertEqual(canonical(Both({"x": 1})), '{"x": 1}')
        self.assertRaises(TypeError, canonical, KeyPair)

    def test_to_dict_errors_reach_the_caller(self):
        class Fails:
            def to_dict(self):
                raise LookupError("broken record")

        self.assertRaises(LookupError, canonical, Fails())

    def test_from_json_target_types(self):
        record = key_record()
        text = ArtifactSerializer().to_json(record)
        self.assertEqual(serialization.from_json(text, KeyRecord), record)
        self.assertEqual(serialization.from_json("[1, null]", TakesDict), ("from_dict", [1, None]))
        self.assertEqual(serialization.from_json("null", TakesDict), ("from_dict", None))
        self.assertEqual(serialization.from_json('{"a": 1}', KeyPair), {"a": 1})
        self.assertEqual(serialization.from_json(b'{"a": {"$bytes": "YQ=="}}'), {"a": b"a"})


class CompactFormTest(unittest.TestCase):
    def test_known_texts(self):
        self.assertEqual(serialization.to_compact({"a": 1}), "eyJhIjogMX0")
        self.assertEqual(serialization.to_compact(None), "bnVsbA")
        self.assertEqual(serialization.from_compact("eyJhIjogMX0"), {"a": 1})
        self.assertIsNone(serialization.from_compact("bnVsbA"))
        self.assertEqual(serialization.from_compact("eyJhIjogMX0="), {"a": 1})

    def test_only_url_safe_characters_and_round_trip(self):
        values = [{"k" * n: "\u00e9?" * n, "b": b"\xfb\xff" * n} for n in range(12)]
        for value in values:
            text = serialization.to_compact(value)
            self.assertFalse(set(text) & set("=+/"), text)
            self.assertNotEqual(len(text) % 4, 1)
            self.assertEqual(serialization.from_compact(text), value)

    def test_bytes_inside_keep_the_standard_alphabet(self):
        import base64
        text = serialization.to_compact({"b": b"\xfb\xff"})
        inner = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4)).decode()
        self.assertEqual(inner, '{"b": {"$bytes": "+/8="}}')

    def test_records(self):
        record = key_record()
        self.assertEqual(serialization.from_compact(serialization.to_compact(record), KeyRecord), record)
        self.assertEqual(serialization.from_compact("bnVsbA", TakesDict), ("from_dict", None))

    def test_own_compact_operations(self):
        class Own:
            def to_compact(self):
                return 42

            def to_dict(self):
                raise AssertionError("not called")

            @classmethod
            def from_compact(cls, text):
                return ("own", text)

        class Watching(ArtifactSerializer):
            def to_json(self, *args, **kwargs):
                raise AssertionError("not called")

        self.assertEqual(Watching().to_compact(Own()), 42)
        self.assertEqual(serialization.from_compact("%%% not base64", Own), ("own", "%%% not base64"))

    def test_refused_texts(self):
        for text in ("bnVsb", "bnVsbA\n", "", "bnVsbA\u00e9", "_w"):
            with self.subTest(text=text):
                self.assertRaises(ValueError, serialization.from_compact, text)

    def test_compact_text_of_any_utf8_reads_as_from_json_reads_it(self):
        # Compact text made elsewhere may carry any UTF-8, a BOM or bytes that
        # are not UTF-8 at all: each reads as from_json reads its decoded text.
        for raw in ('"\u00e9"'.encode(), '"é"'.encode(), b'\xef\xbb\xbf[1]', b'"\xff"', b'{"$bytes": "YWJj"}',
                    b'[1] x', b"\x00[]"):
            compact = base64.urlsafe_b64encode(raw).decode().rstrip("=")
            with self.subTest(raw=raw):
                try:
                    expected = ("ok", serialization.from_json(raw.decode("utf-8")))
                except ValueError as e:
                    expected = ("error", type(e), str(e))
                try:
                    got = ("ok", serialization.from_compact(compact))
                except ValueError as e:
                    got = ("error", type(e), str(e))
                self.assertEqual(got, expected)

    def test_derived_serializer_changes_the_forms(self):
        class Upper(ArtifactSerializer):
            def to_json(self, artifact, indent=2, sort_keys=True):
                return super().to_json(artifact, indent=indent, sort_keys=sort_keys).upper()

            def from_json(self, json_str, cls=None):
                return ("read", json_str)

        self.assertEqual(Upper().to_compact({"a": "b"}), serialization.to_compact({"A": "B"}))
        self.assertEqual(Upper().from_compact("bnVsbA"), ("read", "null"))


class ShortcutsTest(unittest.TestCase):
    def test_options(self):
        value = {"b": [1], "a": None}
        self.assertEqual(serialization.to_json(value, indent=None), canonical(value))
        self.assertEqual(serialization.to_json(value), ArtifactSerializer().to_json(value))
        self.assertEqual(serialization.to_json(artifact=value, sort_keys=False, indent=None), '{"b": [1], "a": null}')
        self.assertRaises(TypeError, serialization.to_json, value, 2)
        self.assertRaises(TypeError, serialization.to_json, value, separators=(",", ":"))
        self.assertEqual(serialization.from_json("[1]", cls=None), [1])
        self.assertEqual(serialization.from_compact(compact="bnVsbA", cls=TakesDict), ("from_dict", None))


if __name__ == "__main__":
    unittest.main()
