"""Loading odd registry files: the registry must read every file exactly as
the host's own route does (decode the bytes as UTF-8, json.loads the text,
build each record by keyword as from_dict is documented to), with equal
records or equal errors."""
import codecs
import datetime as dt
import importlib.util
import json
import unittest

from keys_fixtures import TempDirTest

GOOD = {"kid": "k1", "algorithm": "ML-DSA-65", "public_key": "pk", "status": "active",
        "created_at": "2024-01-01T00:00:00+00:00", "expires_at": "2025-01-01T00:00:00+00:00",
        "rotated_at": None, "metadata": {"n": 1}}


def fresh_keys_module():
    """A module object of its own, so that a test may change its classes."""
    spec = importlib.util.find_spec("keys")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def host_record(module, data):
    """A record built from a key record as its documented steps say, the
    fields passed by keyword."""
    def time(name):
        value = data.get(name)
        return dt.datetime.fromisoformat(value) if value else None

    kid = data["kid"]
    algorithm = module.KeyAlgorithm(data["algorithm"])
    public_key = data["public_key"]
    status = module.KeyStatus(data.get("status", "active"))
    created_at = time("created_at") or dt.datetime.now(dt.timezone.utc)
    expires_at, rotated_at = time("expires_at"), time("rotated_at")
    metadata = data["metadata"] if "metadata" in data else {}
    return module.SigningKey(kid=kid, algorithm=algorithm, public_key=public_key, status=status,
                             created_at=created_at, expires_at=expires_at, rotated_at=rotated_at,
                             metadata=metadata)


def host_load(module, path):
    """The registry file read the host's way: the records by kid, in order."""
    document = json.loads(path.read_bytes().decode("utf-8"))
    if not isinstance(document, dict):
        raise ValueError(f"Registry file {path}: the top-level value is not an object")
    if "keys" not in document:
        return {}
    if not isinstance(document["keys"], list):
        raise ValueError(f'Registry file {path}: "keys" is not an array')
    records = {}
    for element in document["keys"]:
        if not isinstance(element, dict):
            raise ValueError(f'Registry file {path}: an element of "keys" is not an object')
        record = host_record(module, element)
        records[record.kid] = record
    return records


def outcome(load):
    """What a load gives, in a form two loads can be compared by: the kids
    and the records' reprs (NaN and -0.0 compare as written), or the error's
    kind, arguments and, for a JSON error, where it was found."""
    try:
        records = load()
    except Exception as e:  # noqa: BLE001 - every kind of error is compared
        where = (e.doc, e.pos) if isinstance(e, json.JSONDecodeError) else None
        return ("error", type(e), e.args, where)
    return ("records", [(kid, type(r), repr(r)) for kid, r in records.items()])


def doc(*elements, **members):
    return json.dumps({"version": "1.0", **members, "keys": list(elements)}).encode()


def record(**changes):
    fields = dict(GOOD, **changes)
    return {k: v for k, v in fields.items() if v is not ...}


DEEP = 100_000

ODD_FILES = {
    # Not JSON at all, or JSON cut short or followed by more.
    "empty": b"",
    "blank": b" \r\n\t",
    "words": b"not json",
    "open brace": b"{",
    "unclosed array": b'{"keys": [}',
    "trailing data": doc(GOOD) + b" x",
    "trailing zero byte": doc(GOOD) + b"\x00",
    "raw control character": b'{"keys": [], "x": "a\x01b"}',
    "bad escape": b'{"keys": [], "x": "\\q"}',
    "single quotes": b"{'keys': []}",
    "zero byte first": b"\x00",
    "deep nesting": b'{"keys": [' + b"[" * DEEP + b"]" * DEEP + b"]}",
    # Byte order marks and other encodings the host guesses from bytes.
    "UTF-8 BOM": codecs.BOM_UTF8 + doc(GOOD),
    "UTF-16 LE BOM": doc(GOOD).decode().encode("utf-16"),
    "UTF-16 BE BOM": codecs.BOM_UTF16_BE + doc(GOOD).decode().encode("utf-16-be"),
    "UTF-32 BOM": doc(GOOD).decode().encode("utf-32"),
    "UTF-16 LE, no BOM": doc(GOOD).decode().encode("utf-16-le"),
    "UTF-16 BE, no BOM": doc(GOOD).decode().encode("utf-16-be"),
    "UTF-32 LE, no BOM": doc(GOOD).decode().encode("utf-32-le"),
    # Bytes outside strict UTF-8.
    "Latin-1 text": doc(record(public_key="caf\u00e9")).replace(b"caf\\u00e9", b"caf\xe9"),
    "encoded surrogate": doc(record(public_key="X")).replace(b'"X"', b'"\xed\xa0\x80"'),
    "overlong slash": doc(record(public_key="X")).replace(b'"X"', b'"\xc0\xaf"'),
    "cut sequence at the end": doc(GOOD) + b"\xe2\x82",
    "cut 0xED at the end": doc(GOOD) + b"\xed",
    "invalid first byte": b"\xff" + doc(GOOD),
    "invalid byte, then a surrogate": doc(record(public_key="X", kid="Y")).replace(b'"X"', b'"\xed\xa0\x80"')
                                      .replace(b'"Y"', b'"\xfe"'),
    # Raw UTF-8 and escapes that both read.
    "raw UTF-8": doc(record(kid="k\u00e9\u20ac\U0001F600", metadata={"\u00e9": "\u4e2d\u6587"}),
                     ).replace(b"\\u00e9", "\u00e9".encode()).replace(b"\\u20ac", "\u20ac".encode()),
    "raw astral": b'{"keys": [' + json.dumps(GOOD).replace('"k1"', '"\U0001F600"').encode() + b"]}",
    "escaped lone surrogates": doc(record(kid="\ud800", public_key="\udfff x \ud83d\ude00")),
    "odd white space": doc(GOOD).replace(b", ", b"\r\n,\t").replace(b": ", b" :\n"),
    # Top-level value and "keys" of other kinds.
    "top-level array": b"[]",
    "top-level text": b'"keys"',
    "top-level null": b"null",
    "no keys member": b'{"version": "1.0", "other": [1]}',
    "keys an object": b'{"keys": {}}',
    "keys null": b'{"keys": null}',
    "keys text": b'{"keys": "abc"}',
    "element a number": doc(GOOD, 1),
    "element null": doc(None),
    "element a list": doc([GOOD]),
    # Missing, extra and bad fields.
    "no kid": doc(record(kid=...)),
    "no kid, no algorithm": doc(record(kid=..., algorithm=...)),
    "no algorithm": doc(record(algorithm=...)),
    "no public key": doc(record(public_key=...)),
    "empty record": doc({}),
    "only the required": doc({"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p",
                              "created_at": "2024-01-01T00:00:00+00:00"}),
    "extra members": doc(record(extra=1, KID="x")),
    "algorithm in lower case": doc(record(algorithm="ml-dsa-65")),
    "algorithm a member name": doc(record(algorithm="LATTICE_65")),
    "algorithm null": doc(record(algorithm=None)),
    "algorithm a number": doc(record(algorithm=65)),
    "algorithm a list": doc(record(algorithm=["ML-DSA-65"])),
    "algorithm an object": doc(record(algorithm={})),
    "status empty": doc(record(status="")),
    "status null": doc(record(status=None)),
    "status a member name": doc(record(status="ACTIVE")),
    "status absent": doc(record(status=...)),
    "every status": doc(*(record(kid=s, status=s) for s in ("active", "rotated", "expired", "compromised",
                                                           "pending"))),
    "every algorithm": doc(*(record(kid=a, algorithm=a) for a in ("RSA-PSS-SHA256", "RSA-PSS-SHA384",
                                                                  "RSA-PSS-SHA512", "ML-DSA-44", "ML-DSA-87",
                                                                  "HYBRID-RSA-LATTICE65"))),
    "bad created_at": doc(record(created_at="yesterday")),
    "created_at a number": doc(record(created_at=5)),
    "created_at a list": doc(record(created_at=["2024-01-01"])),
    "naive and offset times": doc(record(created_at="2024-01-01T10:00:00", expires_at="2024-02-01T00:00:00.5-05:30",
                                         rotated_at="2024-01-02")),
    "expiry null": doc(record(expires_at=None)),
    "expiry empty": doc(record(expires_at="", rotated_at="")),
    "expiry false values": doc(record(expires_at=0, rotated_at=False)),
    "bad rotated_at": doc(record(rotated_at="2024-13-01")),
    "times in the saved form, odd ones included": doc(record(created_at="2024-02-29T23:59:59.999999+00:00",
                                                             expires_at="2024-02-30T00:00:00+00:00")),
    "offsets with seconds, Z and wide years": doc(record(created_at="0001-01-01T00:00:00-23:59:59",
                                                         expires_at="9999-12-31T23:59:59.000001Z",
                                                         rotated_at="2024-06-01T12:00:00+05:30")),
    "metadata null": doc(record(metadata=None)),
    "metadata a list": doc(record(metadata=[1, 2])),
    "metadata absent": doc(record(metadata=...)),
    "kid and public key null": doc(record(kid=None, public_key=None)),
    "kid a number": doc(record(kid=7)),
    "duplicate kids": doc(record(kid="a"), record(kid="b"), record(kid="a", public_key="second")),
    "second record bad": doc(record(kid="a"), record(kid="b", status="gone")),
    "numbers": doc(record(metadata={"big": 10**40, "neg": -(2**64), "f": 1.5e-7, "z": -0.0, "e": 1E400,
                                    "i": 12345678901234567890})).replace(b"Infinity", b"1E400"),
    "NaN and infinities": b'{"keys": [' + json.dumps(record(metadata=[float("nan"), float("inf"),
                                                                      -float("inf")])).encode() + b"]}",
    "deep metadata": doc(record(metadata={"d": [[[[{"x": [None, True, False]}]]]]})),
    # Records read straight from their members while the text is parsed:
    # objects at their depth elsewhere, members named twice or escaped,
    # and a bad record before a fault of the text itself.
    "record-like objects under another member": b'{"archive": [' + json.dumps(record(kid="z")).encode() + b", {}],"
                                                + b' "keys": [' + json.dumps(GOOD).encode() + b"]}",
    "keys twice": b'{"keys": [' + json.dumps(record(kid="a")).encode() + b'], "keys": ['
                  + json.dumps(record(kid="b")).encode() + b"]}",
    "keys twice, the last no array": b'{"keys": [' + json.dumps(GOOD).encode() + b'], "keys": 5}',
    "a field named twice": b'{"keys": [{"kid": "a", "kid": "b", "status": "active", "status": "rotated",'
                           b' "algorithm": "ML-DSA-44", "public_key": "p", "metadata": {"m": 1}, "metadata": null,'
                           b' "created_at": "2024-01-01T00:00:00+00:00"}]}',
    "a field named twice, the last bad": b'{"keys": [{"kid": "a", "algorithm": "ML-DSA-44", "public_key": "p",'
                                         b' "algorithm": "ML-DSA-1"}]}',
    "escaped field names": b'{"keys": [{"\\u006bid": "a", "algorith\\u006d": "ML-DSA-87", "public_key": "p",'
                           b' "\\u0073tatus": "pending", "created_at": "2024-01-01T00:00:00+00:00"}]}',
    "names near the fields'": doc(record(**{"kid\u00e9": "x", "kid ": "y", "Kid": "z", "metadat": 1})).replace(
        b"\\u00e9", "\u00e9".encode()),
    "bad record, then malformed text": doc(record(kid=...)) + b" x",
    "bad record, then deep nesting": b'{"keys": [{}], "x": ' + b"[" * DEEP + b"]" * DEEP + b"}",
    "good records, a bad one, good ones": doc(record(kid="a"), record(kid="b", created_at="soon"), record(kid="c")),
}


class OddFilesTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.module = fresh_keys_module()

    def assert_loads_like_the_host(self, name, content):
        path = self.dir / f"{len(content)}.json"
        path.write_bytes(content)
        expected = outcome(lambda: host_load(self.module, path))
        got = outcome(lambda: self.module.KeyRegistry(path)._keys)
        self.assertEqual(got, expected, name)
        return got

    def test_odd_files_load_as_the_host_reads_them(self):
        kinds = set()
        for name, content in ODD_FILES.items():
            with self.subTest(name):
                got = self.assert_loads_like_the_host(name, content)
                kinds.add(got[1] if got[0] == "error" else "records")
        # The table reaches every kind of outcome it is meant to.
        self.assertEqual(kinds, {"records", json.JSONDecodeError, UnicodeDecodeError, KeyError, ValueError,
                                 TypeError, RecursionError})

    def test_code_of_the_class_runs_only_after_the_text_is_read(self):
        """Records are built while the file is parsed only where that runs
        none of the class's own code: a replaced __post_init__, __setattr__
        or a field made a property still runs once per record, in file order,
        and never for a file whose text fails to parse."""
        calls = []

        def post_init(module):
            own = module.SigningKey.__post_init__

            def replaced(key):
                calls.append(key.kid)
                own(key)
            module.SigningKey.__post_init__ = replaced

        def set_attribute(module):
            def replaced(key, name, value):
                if name == "kid":
                    calls.append(value)
                object.__setattr__(key, name, value)
            module.SigningKey.__setattr__ = replaced

        def field_property(module):
            def set_public_key(key, value):
                calls.append(key.kid)
                key.__dict__["public_key"] = value
            module.SigningKey.public_key = property(lambda key: key.__dict__["public_key"], set_public_key)

        good = doc(record(kid="a"), record(kid="b"))
        for change in (post_init, set_attribute, field_property):
            with self.subTest(change.__name__):
                self.module = fresh_keys_module()
                change(self.module)
                got = self.assert_loads_like_the_host(change.__name__, good)
                self.assertEqual(got[0], "records")
                calls.clear()
                self.module.KeyRegistry(self.dir / f"{len(good)}.json")
                self.assertEqual(calls, ["a", "b"])
                calls.clear()
                got = self.assert_loads_like_the_host("then malformed", doc(record(kid="a")) + b" x")
                self.assertEqual((got[1], calls), (json.JSONDecodeError, []))

    def test_a_replaced_from_dict_is_called_for_every_element(self):
        module = self.module
        own = module.SigningKey.from_dict
        seen = []

        def from_dict(cls, data):
            seen.append((cls, data["kid"]))
            return own(data)

        module.SigningKey.from_dict = classmethod(from_dict)
        content = doc(record(kid="a"), record(kid="b"))
        got = self.assert_loads_like_the_host("replaced from_dict", content)
        self.assertEqual(got[0], "records")
        seen.clear()
        module.KeyRegistry(self.dir / f"{len(content)}.json")
        self.assertEqual(seen, [(module.SigningKey, "a"), (module.SigningKey, "b")])

        # Whatever it returns is stored under that object's kid.
        class Stand:
            def __init__(self, kid):
                self.kid = kid

        module.SigningKey.from_dict = classmethod(lambda cls, data: Stand(data["kid"] + "!"))
        loaded = module.KeyRegistry(self.dir / f"{len(content)}.json")
        self.assertEqual(list(loaded._keys), ["a!", "b!"])
        self.assertIsInstance(loaded.get_key("a!"), Stand)

    def test_records_are_built_by_keyword_when_the_class_was_changed(self):
        module = self.module
        generated = module.SigningKey.__init__
        calls = []

        def by_keyword_only(self, **fields):
            calls.append(list(fields))
            generated(self, **fields)

        module.SigningKey.__init__ = by_keyword_only
        got = self.assert_loads_like_the_host("keyword-only __init__", doc(GOOD))
        self.assertEqual(got[0], "records")
        calls.clear()
        self.assertEqual(module.SigningKey.from_dict(GOOD), host_record(module, GOOD))
        self.assertEqual(calls, [list(GOOD)] * 2)

        def new(cls, *args, **fields):
            self = object.__new__(cls)
            self.seen = (args, list(fields))
            return self

        module.SigningKey.__init__ = generated
        module.SigningKey.__new__ = new
        self.assertEqual(module.SigningKey.from_dict(GOOD).seen, ((), list(GOOD)))

    def test_subclasses_get_their_fields_by_keyword(self):
        class Renamed(self.module.SigningKey):
            def __init__(self, *, public_key, kid, **rest):
                super().__init__(kid, public_key=public_key + "!", **rest)

        key = Renamed.from_dict(GOOD)
        self.assertIs(type(key), Renamed)
        self.assertEqual((key.kid, key.public_key, key.metadata), ("k1", "pk!", {"n": 1}))

    def test_the_class_named_signingkey_at_load_time_builds_the_records(self):
        module = self.module
        own = module.SigningKey

        class Plain(own):
            pass

        class OwnInit(own):
            def __init__(self, *args, **fields):
                super().__init__(*args, **fields)
                self.metadata = dict(self.metadata, built="OwnInit")

        class OwnFromDict(own):
            @classmethod
            def from_dict(cls, data):
                return super().from_dict(dict(data, kid=data["kid"] + "!"))

        content = doc(record(kid="a"), GOOD, record(kid="a", public_key="second"))
        path = self.dir / "named.json"
        path.write_bytes(content)
        elements = json.loads(content)["keys"]
        for cls in (Plain, OwnInit, OwnFromDict, own):
            with self.subTest(cls=cls.__name__):
                module.SigningKey = cls
                try:
                    expected = {}
                    for element in elements:
                        built = cls.from_dict(element)
                        expected[built.kid] = built
                    got = module.KeyRegistry(path)._keys
                finally:
                    module.SigningKey = own
                self.assertEqual(got, expected)
                self.assertEqual({type(key) for key in got.values()}, {cls})
        del module.SigningKey
        self.assertRaisesRegex(NameError, "name 'SigningKey' is not defined", module.KeyRegistry, path)


if __name__ == "__main__":
    unittest.main()
