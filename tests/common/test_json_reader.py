"""The native JSON reader held up against the host's json.loads on the same
input: equal values (types, key order, float bits), the object hook called on
the same objects in the same order, and on malformed input the very same
error, message and position."""

import codecs
import json
import math
import os
import random
import struct
import subprocess
import sys
import textwrap
import unittest

import json_reader_probe

SANITIZED = os.environ.get("KS_SANITIZED") == "1"
RANDOM_FLOATS = 20_000 if SANITIZED else 200_000


def shape(value):
    """The value with every type and float bit made visible, so that == also
    tells 1 from 1.0 and True, -0.0 from 0.0, NaN from NaN, and key order."""
    if isinstance(value, dict):
        return ("dict", [(shape(k), shape(v)) for k, v in value.items()])
    if isinstance(value, list):
        return ("list", [shape(v) for v in value])
    if isinstance(value, float):
        return ("float", struct.pack("<d", value) if not math.isnan(value) else "nan")
    if isinstance(value, str):
        # A str flagged ASCII must hold only ASCII: == alone would not tell.
        return ("str", value, value.isascii(), value.encode("utf-8", "surrogatepass"))
    return (type(value).__name__, value)


def outcome(loads, data, **options):
    try:
        return ("value", shape(loads(data, **options)))
    except Exception as e:  # every kind the host raises is compared
        fields = {"type": type(e), "args": e.args}
        for name in ("msg", "pos", "lineno", "colno", "start", "end", "reason", "encoding"):
            if hasattr(e, name):
                fields[name] = getattr(e, name)
        return ("error", fields)


class Differential(unittest.TestCase):
    """Checks each input as the host reads it, as str and as UTF-8 bytes."""

    def assert_same(self, data, bytes_too=True):
        self.assertEqual(outcome(json_reader_probe.loads, data), outcome(json.loads, data), repr(data)[:200])
        if bytes_too and isinstance(data, str):
            encoded = data.encode("utf-8", "surrogatepass")
            self.assertEqual(outcome(json_reader_probe.loads, encoded), outcome(json.loads, encoded),
                             repr(encoded)[:200])

    def assert_all_same(self, texts, bytes_too=True):
        for text in texts:
            with self.subTest(text=text[:80]):
                self.assert_same(text, bytes_too)


class Strings(Differential):
    def test_every_escape(self):
        self.assert_all_same([r'"\"\\\/\b\f\n\r\t"', r'"a\"b\\c\/d\be\ff\ng\rh\ti"', r'"\u0000\u001f\u007f"',
                              r'"\u00e9\u00E9\uABCD\uabcd\uFFFF"', r'"\u20ac plain \n tail"', '"x" ', ' "\\n"'])

    def test_surrogate_escapes_pair_or_stay_alone(self):
        self.assert_all_same([
            r'"\ud83d\ude00"', r'"\uD83D\uDE00"', r'"\ud800"', r'"\udc00"', r'"\ude00\ud83d"',
            r'"\ud83d"', r'"\ud83dx"', r'"\ud83d\u0041"', r'"\ud83d\ud83d\ude00"', r'"\ud83d\n"',
            r'"\udbff\udfff"', r'"a\ud800b\udc00c"', r'["\ud83d", "\ude00"]'])

    def test_every_character_width(self):
        samples = ["plain", "caf\u00e9 \u00ff", "\u20ac \u4e2d\u6587", "\U0001f600 \U0010ffff", "\ud800 lone",
                   "\udfff", "mixed \u00e9\u4e2d\U0001f600"]
        texts = []
        for s in samples:
            texts += [json.dumps(s, ensure_ascii=False), json.dumps(s, ensure_ascii=True),
                      json.dumps({s: [s, 1, s]}, ensure_ascii=False)]
            # An ASCII value inside a wider document, and a wide one with escapes.
            texts += [json.dumps(["ascii", s], ensure_ascii=False), '["' + s + '\\n' + s + '"]']
        self.assert_all_same(texts)

    def test_long_runs_with_every_stop_at_every_offset(self):
        texts = []
        for stop in ['\\"', "\\\\", "\\u00e9", "\u00e9", "\u4e2d", "\U0001f600", "\x1f", "\x00", "\x7f", "\"x"]:
            # Offsets past 64 reach the stride taken on long runs.
            for offset in range(0, 160):
                texts.append('"' + "a" * offset + stop + "b" * 100 + '"')
        texts.append('"' + "z" * 100_000 + '"')
        self.assert_all_same(texts)

    def test_runs_of_escapes_of_every_width_in_every_order(self):
        # Strings are decoded at the width of the str they make, widened as
        # wider characters come: from each width to each other, after plain
        # text long enough to fill the first buffer, in every kind of text.
        pieces = ["a", r"\u00e9", r"\u00ff", r"\u0100", r"\u4e2d", r"\uffff", r"\ud83d\ude00", r"\udbff\udfff",
                  r"\ud800", r"\udfff", r"\n", r"\u0041", r"\u00e9\u4e2d", r"\u4e2d\ud83d\ude00"]
        raw = ["\u00e9", "\u4e2d", "\U0001f600"]
        texts = []
        for first in pieces:
            for second in pieces:
                for lead in (0, 1, 15, 16, 63, 64, 300):
                    texts.append('"' + "p" * lead + first + second + "q" * (lead % 17) + '"')
        for r in raw:
            for piece in pieces:
                texts += ['"' + r + piece + r + '"', '"' + piece + r + "x" * 70 + piece + '"']
        rng = random.Random(7)
        for _ in range(300):
            texts.append('"' + "".join(rng.choice(pieces + raw) for _ in range(rng.randrange(1, 200))) + '"')
        # Inside wider text too, whose storage the reader reads as it stands.
        texts += ['["\u4e2d", ' + t + "]" for t in texts[::7]] + ['["\U0001f600", ' + t + "]" for t in texts[::11]]
        self.assert_all_same(texts)

    def test_a_bad_escape_at_every_place_of_a_run(self):
        # The host's message and position for each, wherever the run stands.
        bad = ["\\x", "\\u12", "\\u12g4", "\\uD83D\\u12", "\\ud83d\\uzzzz", "\\U0041", "\x01", "\n", "\\"]
        texts = []
        for wrong in bad:
            for before in range(0, 20, 3):
                for lead in (0, 14, 61):
                    run = "p" * lead + "\\u4e2d" * before + wrong + "\\ud83d\\ude00" * 3
                    texts += ['"' + run + '"', '["ok", "' + run + '", 1]', '"' + run]
        self.assert_all_same(texts)

    def test_lists_of_strings_with_a_bad_or_odd_one_anywhere(self):
        # Each document once as ASCII text and once inside wider text, which
        # the reader scans differently.
        items = ['"plain"', '"\\u00e9"', '"\u00e9t\u00e9"', '"\u4e2d"', '"\U0001f600"', '""', '"a\\nb"', "[]", '["x"]']
        bad = ['"\\x"', '"\\u12"', '"a\x01"', '"open', '"\\ud800\\u12"', '"a" "b"', "x"]
        texts = []
        for wrong in bad + items:
            for at in range(4):
                row = items[at:at + 3]
                row.insert(at % (len(row) + 1), wrong)
                for prefix in ("", '"\u00ff", ', '"\u4e2d", '):
                    texts.append("[" + prefix + ", ".join(row) + "]")
                    texts.append('{"k": [' + prefix + ", ".join(row) + '], "tail": "' + "t" * 20 + '"}')
        self.assert_all_same(texts)

    def test_control_characters_are_refused_raw_and_kept_escaped(self):
        texts = ['"a' + chr(c) + 'b"' for c in list(range(0x20)) + [0x7f, 0x80, 0x9f]]
        texts += ['"\\u%04x"' % c for c in range(0x20)]
        self.assert_all_same(texts)

    def test_repeated_keys_share_one_str(self):
        records = json_reader_probe.loads('[{"name": 1, "k\u00e9y": 2}, {"name": 3, "k\u00e9y": 4}]')
        first, second = (list(r) for r in records)
        self.assertIs(first[0], second[0])
        self.assertIs(first[1], second[1])
        self.assertEqual(records, [{"name": 1, "k\u00e9y": 2}, {"name": 3, "k\u00e9y": 4}])


    def test_keys_alike_but_for_one_character_stay_apart(self):
        # At every length around the reuse of recent keys (8, 16 and 64
        # units), in every width; a key also repeats within its object.
        texts = []
        for fill in ("a", "\u00e9", "\u4e2d", "\U0001f600"):
            keys = []
            for length in (1, 2, 7, 8, 9, 15, 16, 17, 24, 33, 64, 65):
                for at in sorted({0, length // 2, length - 1}):
                    other = [fill] * length
                    other[at] = "b"
                    keys += [fill * length, "".join(other)]
            records = [{k: n for n, k in enumerate(keys[j:] + keys[:j])} for j in range(3)]
            texts.append(json.dumps(records, ensure_ascii=False))
        self.assert_all_same(texts)

class LongStrings(Differential):
    """A string with escapes past 64 KiB once decoded outgrows the reader's
    scratch text: the rest of it is counted, then the whole decoded straight
    into its str. Strings around that size, at every width, with escapes or
    errors at their ends and in their middle."""

    ROOM = 64 * 1024  # bytes of decoded text read the short way

    def test_around_the_size_where_strings_are_counted_first(self):
        # (width of the str, an escape of that width, the plain text around it)
        kinds = [(1, "\\n", "p"), (1, "\\u00e9", "\u00e9"), (2, "\\u4e2d", "p"), (2, "\\n", "\u4e2d"),
                 (4, "\\ud83d\\ude00", "p"), (4, "\\n", "\U0001f600")]
        texts = []
        for width, escape, plain in kinds:
            for count in (self.ROOM // width - 1, self.ROOM // width, self.ROOM // width + 1):
                run = plain * (count - 2)
                half = len(run) // 2
                bodies = [escape + run + "\\t", run[:half] + escape + run[half:] + "\\t", run + escape + "\\t"]
                bad = [escape + run + "\\x", escape + run + "\x01", escape + run + "\\ud83d\\u12",
                       run[:half] + "\\u12" + run[half:] + escape]
                # Also inside text of each width, which the reader reads as it stands.
                for before in ("", '["\u4e2d", ', '["\U0001f600", '):
                    after = "]" if before else ""
                    texts += [before + '"' + body + '"' + after for body in bodies + bad]
                    texts.append(before + '"' + escape + run)  # no closing quote
        self.assert_all_same(texts)


class Numbers(Differential):
    def test_float_corpus(self):
        rng = random.Random(1101)
        values = [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(RANDOM_FLOATS)]
        values = [v for v in values if math.isfinite(v)]
        values += [0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1e16, 1e-5]
        text = json.dumps(values)
        self.assert_same(text)
        # Other spellings of the same values: every digit, upper-case E, no point.
        self.assert_same("[" + ",".join("%.17E" % v for v in values[:20_000]) + "]")
        self.assert_same("[" + ",".join("%.25g" % v for v in values[:20_000]) + "]")

    def test_odd_spellings(self):
        spellings = ["1E5", "1e5", "1E+5", "1e-5", "-0", "-0.0", "0.0", "0e0", "-0E-0", "0.1e-400", "1e400",
                     "-1e400", "1e-400", "2.4703282292062328e-324", "1.7976931348623159e308", "00", "1.", ".5",
                     "1.e5", "1e", "1e+", "+1", "-", "--1", "0x10", "1_0", "0." + "0" * 500 + "1",
                     "1" + "0" * 400 + ".0e-400", "123456789012345678901234567890.5", "NaN", "Infinity",
                     "-Infinity", "-NaN", "nan", "inf", "-Inf", "Infinityx", "[NaN,-Infinity,Infinity]", "1 2",
                     "1.5e3x"]
        self.assert_all_same(spellings + ["[" + s + "]" for s in spellings])

    def test_ints_around_the_fast_path_and_big_ones(self):
        texts = []
        for digits in range(1, 25):
            texts += ["9" * digits, "-" + "9" * digits, "1" + "0" * (digits - 1)]
        texts += [str(2 ** 63 - 1), str(2 ** 63), str(-(2 ** 63)), str(-(2 ** 63) - 1), str(2 ** 64),
                  "7" * 4300, "-" + "7" * 4300, "7" * 4301, "[1, " + "7" * 5000 + ", x]"]
        self.assert_all_same(texts)
        old = sys.get_int_max_str_digits()
        try:
            sys.set_int_max_str_digits(640)
            self.assert_all_same(["7" * 640, "7" * 641])
            sys.set_int_max_str_digits(0)
            self.assert_all_same(["7" * 20_000])
        finally:
            sys.set_int_max_str_digits(old)


class Structure(Differential):
    def test_documents(self):
        self.assert_all_same([
            "{}", "[]", "[[]]", '{"a": {}}', " \t\n\r[ 1 ,\n2 ]\r\n", '{"a":1,"b":[true,false,null]}',
            '{"b": 1, "a": 2, "b": 3}', '{"a": 1, "a": {"a": 2, "a": 3}}', '{"": ""}',
            '{"k\\u00e9y": 1, "k\u00e9y": 2}', '[1, 1.5, "x", {"n": null}]', '"\ufeff"', "[" + "1," * 1000 + "1]"])

    def test_objects_of_every_size_with_repeated_keys(self):
        texts = []
        for size in (1, 5, 6, 7, 11, 12, 22, 40):
            members = [f'"k{n}": {n}' for n in range(size)]
            texts += [
                "{" + ", ".join(members) + "}",
                # A repeated key keeps its first place and takes the last value.
                "{" + ", ".join(members + ['"k0": "again"', f'"k{size - 1}": [1]', '"k0": {"k0": 1}']) + "}",
                "{" + ", ".join(f'"same": {n}' for n in range(size)) + "}",
                "[" + ", ".join("{" + ", ".join(members[:n]) + "}" for n in range(size + 1)) + "]",
                # Broken or cut short after some members.
                "{" + ", ".join(members) + ", x}", "{" + ", ".join(members), "{" + ", ".join(members) + ', "k0"}',
                '[{"a": [' + ", ".join("{" + ", ".join(members) + "}" for _ in range(3)) + "], " + members[0] + " x"]
        self.assert_all_same(texts)

    def test_hook_sees_the_same_objects_in_the_same_order(self):
        text = '[{"a": {"b": {}}, "c": [{"d": 1}]}, {"e": 2, "e": 3}, {}]'
        for source in (text, text.encode()):
            ours, hosts = [], []
            got = json_reader_probe.loads(source, object_hook=lambda d: ours.append(dict(d)) or len(ours))
            want = json.loads(source, object_hook=lambda d: hosts.append(dict(d)) or len(hosts))
            self.assertEqual((shape(got), ours), (shape(want), hosts))

    def test_hook_errors_reach_the_caller(self):
        class Refused(Exception):
            pass

        def hook(d):
            if "bad" in d:
                raise Refused("no")
            return d

        for source in ('[{"ok": 1}, {"bad": 1}]', b'[{"ok": 1}, {"bad": 1}, x]'):
            with self.assertRaises(Refused):
                json_reader_probe.loads(source, object_hook=hook)

    def test_a_hook_may_read_json_itself(self):
        # Lists of the outer document are still open while the hook reads.
        def hook(d):
            if "inner" in d:
                try:
                    json_reader_probe.loads('[[1, 2], [3, {"x": [4]}], x]', object_hook=hook)
                except json.JSONDecodeError:
                    pass
                return json_reader_probe.loads(d["inner"], object_hook=hook)
            return d

        text = '[[0, [1, {"inner": "[[5], {\\"y\\": [6, 7]}]"}, 8], 9], [10]]'
        want = [[0, [1, [[5], {"y": [6, 7]}], 8], 9], [10]]
        self.assertEqual(json_reader_probe.loads(text, object_hook=hook), want)
        self.assertEqual(json_reader_probe.loads(text.encode(), object_hook=hook), want)

    def test_nesting_within_and_beyond_the_limit(self):
        for depth in (100, 250):
            self.assert_same("[" * depth + "]" * depth)
            self.assert_same('{"a":' * depth + "1" + "}" * depth)
        for text in ("[" * 100_000 + "]" * 100_000, '{"a":' * 100_000, "[" * 100_000):
            self.assert_same(text)

    def test_deep_nesting_on_a_small_thread_stack_raises(self):
        script = textwrap.dedent("""
            import threading, json_reader_probe
            threading.stack_size(256 * 1024)
            seen = []
            def run():
                for text in ("[" * 100_000 + "]" * 100_000, '{"a":' * 100_000 + "1" + "}" * 100_000):
                    try:
                        json_reader_probe.loads(text, object_hook=lambda d: d)
                    except RecursionError as e:
                        seen.append(str(e))
            t = threading.Thread(target=run)
            t.start()
            t.join()
            print(len(seen))
        """)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "2"), done.stderr[-2000:])


def tagged(calls):
    return [d for d in calls if any(k.startswith("$") for k in d)]


class KeyFilteredHook(unittest.TestCase):
    """A hook that only replaces objects with a key starting with "$" may be
    skipped on every other object, and handed a one-member object before its
    map is made: the result, and the hook's calls, are still the host's."""

    TEXTS = [
        '{"$t": 1}', '[{"$t": "x"}, {"a": {"$t": [1, {"$u": 2}]}}]', '{"a": 1, "$t": 2}', '{"$t": 1, "a": 2}',
        '{"$t": 1, "$t": 2}', '{"\\u0024t": 1}', '{"\\n": {"$": {}}}', '{"a$": 1, "b": {"c": 2}}', '{}',
        '{"$t": {}}', '{"$other": {"$t": 3}}', '[{"$t": 1}, {"$t": 1, "x": [{"$t": 2}]}]', '{"$\u00e9": "\u4e2d"}',
    ]

    def hook_and_calls(self):
        calls = []

        def hook(d):
            calls.append(dict(d))
            if any(k.startswith("$") for k in d):
                return ["replaced", sorted(d.items(), key=repr)]
            return d
        return hook, calls

    def test_same_values_and_calls_as_the_host(self):
        def one_member(key, value):
            if key == "$other":
                return NotImplemented
            return hook({key: value})

        for text in self.TEXTS:
            for source in (text, text.encode()):
                with self.subTest(source=source):
                    hook, calls = self.hook_and_calls()
                    want = json.loads(source, object_hook=hook)
                    host_calls = tagged(calls)
                    for options in ({}, {"one_member": one_member}):
                        hook, calls = self.hook_and_calls()
                        got = json_reader_probe.loads(source, object_hook=hook, key_start="$", **options)
                        # An escaped key may run the hook on an object it leaves alone.
                        self.assertEqual((shape(got), tagged(calls)), (shape(want), host_calls))
                        self.assertFalse([d for d in calls if d not in host_calls and "\\" not in text])

    def test_errors_of_the_one_member_hook_reach_the_caller(self):
        class Refused(Exception):
            pass

        def one_member(key, value):
            raise Refused(key)

        for source in ('[1, {"$t": 1}]', b'[1, {"$t": 1}]'):
            with self.assertRaises(Refused):
                json_reader_probe.loads(source, object_hook=lambda d: d, key_start="$", one_member=one_member)
        # Malformed text after the object is still the host's error.
        with self.assertRaises(json.JSONDecodeError):
            json_reader_probe.loads('[{"$t": 1}', object_hook=lambda d: d, key_start="$", one_member=lambda k, v: v)


class MembersHook(unittest.TestCase):
    """A reader that builds its own objects is handed the members of each
    object at one depth, before any map of them is made; the rest of the
    value, the object hook's calls and the errors stay the host's."""

    TEXT = ('{"a": [{"k": 1, "k": 2, "\\u006b": 3}, [{"deeper": {}}], {}], "b": {"c": {"d": 1}},'
            ' "e": [{"x": [1]}]}')

    def test_the_objects_at_one_depth_are_offered_in_order(self):
        for source in (self.TEXT, self.TEXT.encode()):
            for depth in (1, 2, 3, 4):
                with self.subTest(source=source, depth=depth):
                    seen = []

                    def members(pairs):
                        seen.append(pairs)
                        return ("built", len(seen))

                    want = json.loads(source)
                    got = json_reader_probe.loads(source, members=members, members_depth=depth)

                    # The host's value with the objects at that depth put in
                    # place, in the order of the text, their pairs as written.
                    def expected(value, level, pairs):
                        if isinstance(value, dict):
                            if level == depth:
                                pairs.append(value)
                                return ("built", len(pairs))
                            return {k: expected(v, level + 1, pairs) for k, v in value.items()}
                        if isinstance(value, list):
                            return [expected(v, level + 1, pairs) for v in value]
                        return value

                    host_pairs = []
                    self.assertEqual(got, expected(want, 1, host_pairs))
                    # Repeated keys reach the hook each time, not only the last.
                    self.assertEqual([dict(p) for p in seen], host_pairs)
                    if depth == 3:
                        self.assertEqual(seen[0], [("k", 1), ("k", 2), ("k", 3)])

    def test_declined_objects_are_made_and_hooked_as_usual(self):
        calls = []

        def hook(d):
            calls.append(dict(d))
            return d

        want = json.loads(self.TEXT, object_hook=lambda d: calls.append(dict(d)) or d)
        host_calls, calls[:] = list(calls), []
        got = json_reader_probe.loads(self.TEXT, object_hook=hook, members=lambda pairs: NotImplemented,
                                      members_depth=3)
        self.assertEqual((shape(got), calls), (shape(want), host_calls))

    def test_errors_of_the_hook_and_of_the_text(self):
        class Refused(Exception):
            pass

        def refuse(pairs):
            raise Refused(pairs)

        for source in ('[1, {"a": 1}]', b'[1, {"a": 1}]'):
            with self.assertRaises(Refused):
                json_reader_probe.loads(source, members=refuse, members_depth=2)
        # Malformed text after a built object is still the host's error.
        with self.assertRaises(json.JSONDecodeError) as caught:
            json_reader_probe.loads(b'[{"a": 1}, x]', members=lambda pairs: 0, members_depth=2)
        self.assertEqual(caught.exception.pos, 11)


class Malformed(Differential):
    TEXTS = [
        "", " ", "x", "[", "]", "{", "}", "[1", "[1,", "[1,]", "[,1]", "[1 2]", "[1:2]", '{"a"}', '{"a":}',
        '{"a":1,}', '{"a":1 "b":2}', "{1:2}", "{'a':1}", '{"a":1', '{"a" 1}', "nul", "nulll", "tru", "True",
        "None", '"abc', '"\\', '"\\x"', '"\\u12"', '"\\u12g4"', '"\\ud83d\\u12"', '"\\ud83d\\uzzzz"', '"\\ud83d\\',
        '"a\nb"', '"\t"', "[1]x", "[1] [2]", "\ufeff[]", "\ufeff", "[\u00a0]", "\u3000[]", "[1,\n\n  x]",
        '{"a": [1, 2, {"b": tru}]}', "[\"\u4e2d\", x]", "[\"\U0001f600\", x]", "//", "/* */ 1", "[1e5.5]",
        "[-]", "[-x]", "[.5]", "[01]", "[1.]"]

    def test_errors_match_the_host(self):
        self.assert_all_same(self.TEXTS)

    def test_the_error_shows_the_text_itself(self):
        # As the host's does: a large text is not copied for its error.
        for text in ['"abc', '["\u4e2d", x]', '"' + "z" * 100_000 + "\\n"]:
            with self.subTest(text=text[:20]):
                with self.assertRaises(json.JSONDecodeError) as caught:
                    json_reader_probe.loads(text)
                self.assertIs(caught.exception.doc, text)


class Bytes(Differential):
    def test_boms_and_wide_encodings(self):
        doc = '{"k\u00e9y": ["\u4e2d", "\U0001f600", 1.5]}'
        cases = [codecs.BOM_UTF8 + doc.encode(), codecs.BOM_UTF8 + codecs.BOM_UTF8 + b"[]", codecs.BOM_UTF8,
                 codecs.BOM_UTF8 + b"[x]"]
        for encoding in ("utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-32-le", "utf-32-be"):
            cases += [doc.encode(encoding), "[1, x]".encode(encoding), "1".encode(encoding)]
        cases += [b"\x00", b"\x001", b"1\x00", b"\x00\x00\x00\x00", b"\xff\xfe", b"\xfe\xff\x00", b"12", b"1"]
        self.assert_all_same(cases)

    def test_invalid_utf8_is_the_hosts_decode_error(self):
        cases = [b'"\x80"', b'"\xc0\xaf"', b'"\xc3"', b'"\xe4\xb8"', b'"\xf0\x9f\x98"', b'"\xf4\x90\x80\x80"',
                 b'"\xf5\x80\x80\x80"', b'"\xe0\x80\xaf"', b'"\xf0\x80\x80\xaf"', b'"\xff"', b"[1, \xc3]",
                 b'["\xed\xa0\x80"]', b'["\xed\xb0\x80\xed\xa0\x80"]', b'"\xc3\xa9"', b'[\xc3\xa9]',
                 b'[{"a": 1}, "' + b"z" * 40 + b'\x80"]']
        self.assert_all_same(cases)

    def test_one_wide_character_anywhere_in_ascii_bytes(self):
        # Wholly ASCII bytes are read on a path that never looks for wide
        # characters: a single one anywhere must take the other path.
        body = '{"key": ["' + "a" * 150 + '", 12, {"k\u00e9y": "tail"}], "end": ""}'
        texts = [body[:at] + wide + body[at:] for at in range(len(body) + 1)
                 for wide in ("\u00e9", "\u4e2d", "\U0001f600")]
        cases = [text.encode() for text in texts]
        cases += [codecs.BOM_UTF8 + text.encode() for text in [body] + texts[::7]]
        self.assert_all_same(cases)

    def test_no_hook_runs_on_bytes_that_do_not_decode(self):
        calls = []
        with self.assertRaises(UnicodeDecodeError):
            json_reader_probe.loads(b'[{"a": 1}, "\xff"]', object_hook=calls.append)
        self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
