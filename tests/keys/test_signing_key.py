"""KeyStatus, KeyAlgorithm and the SigningKey record."""
import dataclasses
import datetime as dt
import unittest

import keys
from keys import KeyAlgorithm, KeyStatus, SigningKey
from keys_fixtures import UTC, ClockPinned, make_key

LIFETIME = dt.timedelta(days=730)


class EnumerationTest(unittest.TestCase):
    def test_members_values_and_order(self):
        self.assertEqual([(m.name, m.value) for m in KeyStatus], [
            ("ACTIVE", "active"), ("ROTATED", "rotated"), ("EXPIRED", "expired"),
            ("COMPROMISED", "compromised"), ("PENDING", "pending")])
        self.assertEqual([(m.name, m.value) for m in KeyAlgorithm], [
            ("RSA_PSS_SHA256", "RSA-PSS-SHA256"), ("RSA_PSS_SHA384", "RSA-PSS-SHA384"),
            ("RSA_PSS_SHA512", "RSA-PSS-SHA512"), ("LATTICE_44", "ML-DSA-44"),
            ("LATTICE_65", "ML-DSA-65"), ("LATTICE_87", "ML-DSA-87"),
            ("HYBRID_RSA_LATTICE65", "HYBRID-RSA-LATTICE65")])
        self.assertEqual(KeyStatus.__doc__, "Key lifecycle status.")
        self.assertEqual(KeyAlgorithm.__doc__, "Supported signing algorithms.")

    def test_members_are_text_equal_to_their_value(self):
        for enum in (KeyStatus, KeyAlgorithm):
            for member in enum:
                self.assertIsInstance(member, str)
                self.assertEqual(member, member.value)
                self.assertEqual(hash(member), hash(member.value))
                self.assertIs(enum(member.value), member)
                self.assertIs(enum(member), member)
        self.assertEqual(keys.__doc__.splitlines()[0], "Key Registry and Management")

    def test_lookup_is_by_exact_value(self):
        for enum, value in [(KeyAlgorithm, "ml-dsa-65"), (KeyStatus, "ACTIVE"), (KeyStatus, None),
                            (KeyStatus, ""), (KeyAlgorithm, "ML-DSA-65 "), (KeyAlgorithm, 65)]:
            with self.subTest(enum=enum.__name__, value=value), self.assertRaises(ValueError):
                enum(value)


class ConstructionTest(unittest.TestCase):
    def test_defaults(self):
        before = dt.datetime.now(UTC)
        a, b = make_key("a"), make_key("b")
        after = dt.datetime.now(UTC)
        self.assertIs(a.status, KeyStatus.ACTIVE)
        self.assertIs(a.created_at.tzinfo, UTC)
        self.assertTrue(before <= a.created_at <= after)
        self.assertEqual(a.expires_at - a.created_at, LIFETIME)
        self.assertIsNone(a.rotated_at)
        self.assertEqual(a.metadata, {})
        self.assertIsNot(a.metadata, b.metadata)

    def test_expiry_rules(self):
        created = dt.datetime(2024, 1, 1, tzinfo=UTC)
        explicit = dt.datetime(2030, 5, 5, tzinfo=dt.timezone(dt.timedelta(hours=3)))
        naive = dt.datetime(2024, 1, 1)
        cases = [
            (dict(created_at=created), dt.datetime(2025, 12, 31, tzinfo=UTC)),
            (dict(created_at=created, expires_at=None), dt.datetime(2025, 12, 31, tzinfo=UTC)),
            (dict(created_at=created, expires_at=explicit), explicit),
            (dict(created_at=naive), dt.datetime(2025, 12, 31)),
        ]
        for fields, expected in cases:
            with self.subTest(fields=fields):
                key = make_key("k", **fields)
                self.assertEqual(key.expires_at, expected)
                self.assertEqual(key.expires_at.tzinfo, expected.tzinfo)
        # Only None is replaced; another false value stays.
        self.assertEqual(make_key("k", expires_at="").expires_at, "")

    def test_stores_values_unchanged(self):
        key = SigningKey("k", "ML-DSA-65", "pem", "active", metadata={"a": 1})
        self.assertEqual(type(key.algorithm), str)
        self.assertEqual(type(key.status), str)
        self.assertEqual(key.algorithm, KeyAlgorithm.LATTICE_65)

    def test_refused_constructions(self):
        for args, kwargs in [(("k", "ML-DSA-65"), {}),
                             (("k", "ML-DSA-65", "pem"), {"created_at": None}),
                             (("k", "ML-DSA-65", "pem"), {"created_at": "2024-01-01"}),
                             (("k", "ML-DSA-65", "pem"), {"created_at": 5})]:
            with self.subTest(args=args, kwargs=kwargs), self.assertRaises(TypeError):
                SigningKey(*args, **kwargs)

    def test_record_options(self):
        key = make_key("k", created_at=dt.datetime(2024, 1, 1, tzinfo=UTC))
        self.assertTrue(dataclasses.is_dataclass(SigningKey))
        self.assertEqual([f.name for f in dataclasses.fields(SigningKey)], [
            "kid", "algorithm", "public_key", "status", "created_at", "expires_at", "rotated_at", "metadata"])
        self.assertEqual(SigningKey.__module__, "keys")
        self.assertEqual(key, make_key("k", created_at=dt.datetime(2024, 1, 1, tzinfo=UTC)))
        self.assertNotEqual(key, make_key("k", created_at=dt.datetime(2024, 1, 1)))
        self.assertNotEqual(key, key.to_dict())
        with self.assertRaises(TypeError):
            hash(key)
        with self.assertRaises(TypeError):
            key < key  # noqa: B015
        self.assertTrue(repr(key).startswith("SigningKey(kid='k', algorithm="))
        self.assertIn("metadata={}", repr(key))
        key.expires_at = None  # reassignment derives nothing
        self.assertIsNone(key.expires_at)


class ValidityTest(unittest.TestCase):
    def test_by_status(self):
        table = [
            (KeyStatus.ACTIVE, True, True),
            ("active", True, True),
            (KeyStatus.ROTATED, False, True),
            (KeyStatus.PENDING, False, True),
            (KeyStatus.EXPIRED, False, False),
            (KeyStatus.COMPROMISED, False, False),
            ("compromised", False, False),
            ("Active", False, True),
            (None, False, True),
        ]
        for status, signing, verification in table:
            with self.subTest(status=status):
                key = make_key("k", status=status)
                self.assertIs(key.is_valid_for_signing, signing)
                self.assertIs(key.is_valid_for_verification, verification)

    def test_expiry_instant_itself_is_still_valid(self):
        seen = []
        at = make_key("k", expires_at=ClockPinned(dt.timedelta(0), seen))
        past = make_key("k", expires_at=ClockPinned(-dt.timedelta(microseconds=1), seen))
        self.assertTrue(at.is_valid_for_signing)
        self.assertFalse(past.is_valid_for_signing)
        self.assertTrue(past.is_valid_for_verification)
        self.assertEqual(len(seen), 2)
        self.assertTrue(all(t.tzinfo is UTC for t in seen))

    def test_expiry_compares_as_an_instant(self):
        east = dt.timezone(dt.timedelta(hours=14))
        soon = (dt.datetime.now(UTC) + dt.timedelta(hours=1)).astimezone(east)
        gone = (dt.datetime.now(UTC) - dt.timedelta(hours=1)).astimezone(east)
        self.assertTrue(make_key("k", expires_at=soon).is_valid_for_signing)
        self.assertFalse(make_key("k", expires_at=gone).is_valid_for_signing)

    def test_unset_or_naive_expiry(self):
        key = make_key("k")
        key.expires_at = None
        self.assertTrue(key.is_valid_for_signing)
        key.expires_at = dt.datetime(2999, 1, 1)
        with self.assertRaises(TypeError):
            key.is_valid_for_signing  # noqa: B018
        self.assertTrue(key.is_valid_for_verification)
        key.status = KeyStatus.ROTATED  # the clock is read only for an active key
        self.assertFalse(key.is_valid_for_signing)

    def test_properties_are_read_only(self):
        key = make_key("k")
        with self.assertRaises(AttributeError):
            key.is_valid_for_signing = False
        self.assertEqual(SigningKey.is_valid_for_signing.__doc__, "Check if key can be used for signing.")
        self.assertEqual(SigningKey.is_valid_for_verification.__doc__,
                         "Check if key can be used for verification.")


class KeyRecordTest(unittest.TestCase):
    def test_to_dict_layout(self):
        created = dt.datetime(2024, 1, 1, 12, 30, 5, tzinfo=UTC)
        rotated = dt.datetime(2024, 6, 1, 0, 0, 0, 250, tzinfo=dt.timezone(dt.timedelta(hours=-5)))
        key = make_key("k", status=KeyStatus.ROTATED, created_at=created, rotated_at=rotated,
                       metadata={"n": 1})
        record = key.to_dict()
        self.assertEqual(list(record.items()), [
            ("kid", "k"), ("algorithm", "ML-DSA-65"), ("public_key", "pk-k"), ("status", "rotated"),
            ("created_at", "2024-01-01T12:30:05+00:00"), ("expires_at", "2025-12-31T12:30:05+00:00"),
            ("rotated_at", "2024-06-01T00:00:00.000250-05:00"), ("metadata", {"n": 1})])
        self.assertIs(type(record["algorithm"]), str)
        self.assertIs(type(record["status"]), str)
        self.assertIs(record["metadata"], key.metadata)
        other = key.to_dict()
        self.assertIsNot(other, record)
        self.assertIs(other["metadata"], record["metadata"])

    def test_to_dict_writes_other_values_unchanged(self):
        key = make_key("k", algorithm="ML-DSA-87", status="weird", created_at=dt.datetime(2024, 1, 1))
        key.expires_at = None
        record = key.to_dict()
        self.assertEqual((record["algorithm"], record["status"]), ("ML-DSA-87", "weird"))
        self.assertEqual(record["created_at"], "2024-01-01T00:00:00")
        self.assertIsNone(record["expires_at"])

    def test_to_dict_without_iso_formatting(self):
        for field, value in [("created_at", None), ("created_at", "2024-01-01"), ("expires_at", 5),
                             ("rotated_at", "yesterday")]:
            key = make_key("k")
            setattr(key, field, value)
            with self.subTest(field=field, value=value), self.assertRaises(AttributeError):
                key.to_dict()

    def test_round_trip(self):
        key = make_key("k", algorithm=KeyAlgorithm.RSA_PSS_SHA512, status=KeyStatus.PENDING,
                       rotated_at=dt.datetime(2025, 1, 1, tzinfo=UTC),
                       metadata={"list": [1, "x"], "nested": {"a": None}})
        self.assertEqual(SigningKey.from_dict(key.to_dict()), key)
        key.expires_at = None
        again = SigningKey.from_dict(key.to_dict())
        self.assertEqual(again.expires_at, key.created_at + LIFETIME)

    def test_from_dict_minimal_and_defaults(self):
        before = dt.datetime.now(UTC)
        key = SigningKey.from_dict({"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p", "extra": 1})
        self.assertIs(key.algorithm, KeyAlgorithm.LATTICE_44)
        self.assertIs(key.status, KeyStatus.ACTIVE)
        self.assertIs(key.created_at.tzinfo, UTC)
        self.assertGreaterEqual(key.created_at, before)
        self.assertEqual(key.expires_at, key.created_at + LIFETIME)
        self.assertIsNone(key.rotated_at)
        self.assertEqual(key.metadata, {})
        for falsy in (None, ""):
            key = SigningKey.from_dict({"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p",
                                        "created_at": falsy, "expires_at": falsy, "rotated_at": falsy})
            self.assertGreaterEqual(key.created_at, before)
            self.assertEqual(key.expires_at, key.created_at + LIFETIME)
            self.assertIsNone(key.rotated_at)

    def test_from_dict_shares_metadata(self):
        data = {"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p", "metadata": {"a": 1}}
        key = SigningKey.from_dict(data)
        key.metadata["b"] = 2
        self.assertEqual(data["metadata"], {"a": 1, "b": 2})
        data["metadata"]["c"] = 3
        self.assertEqual(key.metadata["c"], 3)
        data["metadata"] = None
        nulled = SigningKey.from_dict(data)
        self.assertIsNone(nulled.metadata)
        self.assertIsNone(nulled.to_dict()["metadata"])

    def test_from_dict_reads_offsets(self):
        data = {"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p",
                "created_at": "2024-01-01T00:00:00.000001+05:30", "expires_at": "2099-01-01T00:00:00"}
        key = SigningKey.from_dict(data)
        self.assertEqual(key.created_at.utcoffset(), dt.timedelta(hours=5, minutes=30))
        self.assertEqual(key.created_at.microsecond, 1)
        self.assertIsNone(key.expires_at.tzinfo)
        with self.assertRaises(TypeError):
            key.is_valid_for_signing  # noqa: B018
        self.assertTrue(key.is_valid_for_verification)

    def test_from_dict_errors_in_step_order(self):
        base = {"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p"}
        cases = [
            ({}, KeyError, "kid"),
            ({"public_key": "p"}, KeyError, "kid"),
            ({"kid": "k", "public_key": "p"}, KeyError, "algorithm"),
            ({"kid": "k", "algorithm": "nope"}, ValueError, None),
            ({"kid": "k", "algorithm": None, "public_key": "p"}, ValueError, None),
            ({"kid": "k", "algorithm": "ML-DSA-44"}, KeyError, "public_key"),
            ({**base, "status": None}, ValueError, None),
            ({**base, "status": ""}, ValueError, None),
            ({**base, "status": "Active"}, ValueError, None),
            ({**base, "created_at": "not a time"}, ValueError, None),
            ({**base, "expires_at": 12345}, TypeError, None),
            ({**base, "rotated_at": "2024-13-01T00:00:00"}, ValueError, None),
        ]
        for data, error, key in cases:
            with self.subTest(data=data):
                snapshot = dict(data)
                with self.assertRaises(error) as caught:
                    SigningKey.from_dict(data)
                if key is not None:
                    self.assertEqual(caught.exception.args, (key,))
                self.assertEqual(data, snapshot)

    def test_from_dict_builds_the_called_class(self):
        class Custom(SigningKey):
            pass

        key = Custom.from_dict({"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p", "status": "pending"})
        self.assertIs(type(key), Custom)
        self.assertIs(key.status, KeyStatus.PENDING)
        self.assertEqual(key.expires_at, key.created_at + LIFETIME)
        self.assertNotEqual(key, SigningKey.from_dict(key.to_dict()))
        self.assertIsNone(SigningKey.from_dict({"kid": None, "algorithm": "ML-DSA-44", "public_key": None}).kid)


if __name__ == "__main__":
    unittest.main()
