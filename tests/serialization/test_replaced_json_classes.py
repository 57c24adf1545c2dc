"""A replaced ArtifactEncoder or ArtifactDecoder, or a replaced member of
either, behaves in every form exactly as it does in the host's json.dumps /
json.loads; so does a class put in place of the module's ArtifactSerializer.
Undoing the change brings the native writer and reader back."""
import base64
import contextlib
import decimal
import hashlib
import json
import sys
import unittest
from datetime import datetime, timezone

import serialization
from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer

from fixtures import RaisesImportOnce

KEY = b"a key"

VALUES = [
    {"t": datetime(2024, 1, 2, 3, 4, 5, tzinfo=timezone.utc), "b": b"\x00\xff", "f": 2.5, "n": [1, "\u00e9", None]},
    {"d": decimal.Decimal("1.10"), "x": [decimal.Decimal("-0")]},
    {"s": {1}},
    [],
    7,
]

# Texts for from_json and from_compact: tagged values, a bare number, one cut short.
TEXTS = ['{"a": {"$bytes": "YWI="}, "n": [1.5, 2, "x"]}', '[{"$datetime": "2024-01-02T03:04:05"}]', "7", "[1, 2"]


def attempt(call):
    """What a call gives: its result, or the kind and text of its error."""
    try:
        return ("ok", call())
    except Exception as e:  # the kind and text are what is compared
        return ("error", type(e), str(e))


def outcome(call):
    """attempt() with the result's repr: 1.5 and Decimal("1.5") are equal,
    their reprs are not."""
    done = attempt(call)
    return ("ok", repr(done[1])) if done[0] == "ok" else done


def host_text(value, indent):
    return json.dumps(value, cls=serialization.ArtifactEncoder, indent=indent, sort_keys=True)


def host_read(text):
    return json.loads(text, cls=serialization.ArtifactDecoder)


class FromDictOnSecondCall:
    """from_dict raises ImportError on every other call, so that from_binary
    takes the JSON text; otherwise it hands the decoded value back."""
    calls = 0

    @classmethod
    def from_dict(cls, data):
        cls.calls += 1
        if cls.calls % 2:
            raise ImportError("optional dependency missing")
        return data


# The changes, each made by a context manager that undoes it.
@contextlib.contextmanager
def replaced(owner, name, value):
    had = name in vars(owner)
    old = vars(owner).get(name)
    setattr(owner, name, value)
    try:
        yield
    finally:
        if had:
            setattr(owner, name, old)
        else:
            delattr(owner, name)


OWN_DEFAULT = ArtifactEncoder.__dict__["default"]
OWN_OBJECT_HOOK = ArtifactDecoder.__dict__["_object_hook"]
BASE_DECODER_INIT = json.JSONDecoder.__init__


def decimal_as_text(self, obj):
    if isinstance(obj, decimal.Decimal):
        return str(obj)
    return OWN_DEFAULT(self, obj)


def upper_encode(self, obj):
    return json.JSONEncoder.encode(self, obj).upper()


def chunks_in_brackets(self, obj, _one_shot=False):
    for chunk in json.JSONEncoder.iterencode(self, obj, _one_shot):
        yield "<" + chunk + ">"


def any_value_as_repr(self, obj):
    return repr(obj)


def tagged_hook(self, obj):
    return ("hooked", OWN_OBJECT_HOOK(self, obj))


def decimal_floats(self, *args, **kwargs):
    BASE_DECODER_INIT(self, *args, object_hook=self._object_hook, parse_float=decimal.Decimal, **kwargs)


def wrapped_raw_decode(self, s, idx=0):
    obj, end = json.JSONDecoder.raw_decode(self, s, idx)
    return ["raw", obj], end


def base_init_with_int_text(self, *args, **kwargs):
    kwargs["parse_int"] = str
    BASE_DECODER_INIT(self, *args, **kwargs)


class ReprEncoder(ArtifactEncoder):
    def default(self, obj):
        if isinstance(obj, (set, decimal.Decimal)):
            return repr(obj)
        return super().default(obj)


class PairsDecoder(json.JSONDecoder):
    def __init__(self):
        super().__init__(object_pairs_hook=lambda pairs: sorted(pairs, reverse=True))


CHANGES = [
    ("ArtifactEncoder.default writes Decimal as text", lambda: replaced(ArtifactEncoder, "default", decimal_as_text)),
    ("ArtifactEncoder.encode", lambda: replaced(ArtifactEncoder, "encode", upper_encode)),
    ("ArtifactEncoder.iterencode", lambda: replaced(ArtifactEncoder, "iterencode", chunks_in_brackets)),
    ("ArtifactEncoder.item_separator", lambda: replaced(ArtifactEncoder, "item_separator", ";")),
    ("the base encoder's default", lambda: replaced(json.JSONEncoder, "default", any_value_as_repr)),
    ("the module's ArtifactEncoder", lambda: replaced(serialization, "ArtifactEncoder", ReprEncoder)),
    ("ArtifactDecoder._object_hook", lambda: replaced(ArtifactDecoder, "_object_hook", tagged_hook)),
    ("ArtifactDecoder.__init__", lambda: replaced(ArtifactDecoder, "__init__", decimal_floats)),
    ("ArtifactDecoder.raw_decode", lambda: replaced(ArtifactDecoder, "raw_decode", wrapped_raw_decode)),
    ("the base decoder's __init__", lambda: replaced(json.JSONDecoder, "__init__", base_init_with_int_text)),
    ("the module's ArtifactDecoder", lambda: replaced(serialization, "ArtifactDecoder", PairsDecoder)),
]


class ChangedClassesTest(unittest.TestCase):
    def check_forms_against_the_host(self):
        """Every form, under whatever change is in place, against the host's
        json.dumps / json.loads with the module's classes as they are now."""
        serializer = ArtifactSerializer(KEY)
        for value in VALUES:
            with self.subTest(value=value):
                texts = {indent: attempt(lambda: host_text(value, indent)) for indent in (None, 2)}
                canonical, indented = outcome(lambda: host_text(value, None)), outcome(lambda: host_text(value, 2))

                def then(make, indent=None):
                    """What `make` gives of the host's text, or the host's error."""
                    done = texts[indent]
                    return done if done[0] == "error" else outcome(lambda: make(done[1]))

                def compact_of(text):
                    return base64.urlsafe_b64encode(text.encode()).decode().rstrip("=")

                self.assertEqual(outcome(lambda: serializer.to_json(value)), indented)
                self.assertEqual(outcome(lambda: serialization.to_json(value)), indented)
                self.assertEqual(outcome(lambda: serializer.to_json(value, indent=None)), canonical)
                self.assertEqual(outcome(lambda: serializer.to_compact(value)), then(compact_of))
                self.assertEqual(outcome(lambda: serialization.to_compact(value)), then(compact_of))
                self.assertEqual(outcome(lambda: serializer.compute_checksum(value, "sha384")),
                                 then(lambda text: hashlib.sha384(text.encode()).hexdigest()))
                self.assertEqual(outcome(lambda: serializer.to_binary(RaisesImportOnce(value))),
                                 then(str.encode))
                self.assertEqual(outcome(lambda: serializer.from_json(serializer.to_json(value))),
                                 then(host_read, 2))
                self.assertEqual(outcome(lambda: serializer.from_compact(serializer.to_compact(value))),
                                 then(host_read))
                self.assertEqual(outcome(lambda: serializer.from_encrypted(serializer.to_encrypted(value))),
                                 then(host_read))
        for text in TEXTS:
            with self.subTest(text=text):
                expected = outcome(lambda: host_read(text))
                compact = base64.urlsafe_b64encode(text.encode()).decode()
                self.assertEqual(outcome(lambda: serializer.from_json(text)), expected)
                self.assertEqual(outcome(lambda: serializer.from_json(text.encode())), expected)
                self.assertEqual(outcome(lambda: serialization.from_json(text)), expected)
                self.assertEqual(outcome(lambda: serialization.from_compact(compact)), expected)
        # A one-byte text reads in MessagePack too; the fallback runs when
        # the target's from_dict first raises ImportError.
        FromDictOnSecondCall.calls = 0
        self.assertEqual(outcome(lambda: serializer.from_binary(b"7", FromDictOnSecondCall)),
                         outcome(lambda: host_read("7")))

    def test_each_change_in_every_form(self):
        self.check_forms_against_the_host()
        for name, change in CHANGES:
            with self.subTest(change=name), change():
                self.check_forms_against_the_host()
        self.check_forms_against_the_host()

    def test_the_changes_do_change_the_host_result(self):
        # Guards the table: each change makes a difference the host shows.
        def results():
            return [outcome(lambda: host_text(value, None)) for value in ({"n": [1.5, 2]}, VALUES[1])] + [
                outcome(lambda: host_read('{"a": {"$bytes": "YWI="}, "n": [1.5, 2]}'))]

        unchanged = results()
        for name, change in CHANGES:
            with self.subTest(change=name), change():
                self.assertNotEqual(results(), unchanged)

    def test_a_replaced_serializer_class_serves_the_shortcuts(self):
        class Marking(ArtifactSerializer):
            def to_json(self, artifact, indent=2, sort_keys=True):
                return "marked " + super().to_json(artifact, indent=indent, sort_keys=sort_keys)

            def from_json(self, json_str, cls=None):
                return ("read", super().from_json(json_str, cls))

        with replaced(serialization, "ArtifactSerializer", Marking):
            self.assertEqual(serialization.to_json([1], indent=None), "marked [1]")
            self.assertEqual(serialization.from_json("[1]"), ("read", [1]))
            self.assertEqual(serialization.to_compact([1]), Marking().to_compact([1]))
            self.assertEqual(serialization.from_compact(ArtifactSerializer().to_compact([1])), ("read", [1]))
        self.assertEqual(serialization.to_json([1], indent=None), "[1]")
        with replaced(serialization, "ArtifactSerializer", None):
            self.assertRaises(TypeError, serialization.to_json, [1])

    def test_a_removed_class_name_is_a_name_error(self):
        for name, call in [("ArtifactEncoder", lambda: ArtifactSerializer().to_json({})),
                           ("ArtifactEncoder", lambda: ArtifactSerializer().compute_checksum({})),
                           ("ArtifactDecoder", lambda: ArtifactSerializer().from_json("{}")),
                           ("ArtifactSerializer", lambda: serialization.from_compact("e30"))]:
            with self.subTest(name=name):
                value = getattr(serialization, name)
                delattr(serialization, name)
                try:
                    self.assertRaisesRegex(NameError, f"name '{name}' is not defined", call)
                finally:
                    setattr(serialization, name, value)


class NativePathTest(unittest.TestCase):
    """Whether the host's json machinery runs, seen by a profiler: a call
    into any function of the json package."""

    def json_functions_entered(self, call):
        entered = []

        def profile(frame, event, arg):
            if event == "call" and "json" in frame.f_code.co_filename.split("/")[-2:-1]:
                entered.append(frame.f_code.co_name)

        sys.setprofile(profile)
        try:
            call()
        finally:
            sys.setprofile(None)
        return entered

    def calls(self):
        serializer = ArtifactSerializer(KEY)
        value = {"t": datetime(2024, 1, 2), "b": b"x", "n": [1, 2.5]}
        token = serializer.to_encrypted(value)
        return [lambda: serializer.to_json(value), lambda: serializer.from_json('{"a": [1]}'),
                lambda: serializer.to_compact(value), lambda: serializer.from_compact("eyJhIjogMX0"),
                lambda: serializer.to_encrypted(value), lambda: serializer.from_encrypted(token),
                lambda: serializer.compute_checksum(value), lambda: serialization.to_json(value)]

    def test_a_change_that_json_does_not_see_keeps_the_native_path(self):
        with replaced(ArtifactEncoder, "note", 1), replaced(ArtifactDecoder, "note", 1), \
                replaced(json.JSONEncoder, "note", 1), replaced(serialization, "note", 1):
            for call in self.calls():
                self.assertEqual(self.json_functions_entered(call), [])

    def test_unchanged_classes_stay_native_and_an_undone_change_comes_back_native(self):
        calls = self.calls()
        for name, change in [(None, contextlib.nullcontext)] + CHANGES:
            with self.subTest(change=name):
                with change():
                    entered = [self.json_functions_entered(call) for call in calls]
                if name is not None:
                    self.assertTrue(any(entered), "the probe sees the host's json functions")
                for call in calls:
                    self.assertEqual(self.json_functions_entered(call), [])


if __name__ == "__main__":
    unittest.main()
