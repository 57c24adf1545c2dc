"""KeyRegistry operations and the lifecycle of the records it holds."""
import datetime as dt
import unittest

from keys import KeyAlgorithm, KeyRegistry, KeyStatus
from keys_fixtures import UTC, ClockPinned, TempDirTest, make_key

RSA = KeyAlgorithm.RSA_PSS_SHA256


class InMemoryTest(unittest.TestCase):
    def test_no_path_or_empty_text_keeps_everything_in_memory(self):
        for path in (None, ""):
            with self.subTest(path=path):
                registry = KeyRegistry(path)
                self.assertEqual(registry._keys, {})
                self.assertIs(registry._storage_path, path)
                registry.add_key(make_key("k1"))
                registry.revoke_key("k1")
                registry._save()
                registry._load()
                self.assertEqual(list(registry._keys), ["k1"])

    def test_plain_text_path_is_refused(self):
        with self.assertRaises(AttributeError):
            KeyRegistry("registry.json")
        with self.assertRaises(AttributeError):
            KeyRegistry(storage_path="registry.json")

    def test_only_none_and_the_empty_text_mean_no_path(self):
        for path in (False, 0, b""):
            with self.subTest(path=path), self.assertRaises(AttributeError):
                KeyRegistry(path)

    def test_lookups_hand_out_the_stored_records(self):
        registry = KeyRegistry()
        key = make_key("k1")
        registry.add_key(key=key)
        self.assertIs(registry.get_key("k1"), key)
        self.assertIs(registry.get_key(kid="k1"), key)
        self.assertIsNone(registry.get_key("nope"))
        self.assertIs(registry.list_keys()[0], key)
        self.assertIsNot(registry.list_keys(), registry.list_keys())

    def test_duplicate_kid_is_refused(self):
        registry = KeyRegistry()
        first = make_key("k1")
        registry.add_key(first)
        with self.assertRaisesRegex(ValueError, r"^Key with kid 'k1' already exists$"):
            registry.add_key(make_key("k1", algorithm=RSA))
        self.assertIs(registry.get_key("k1"), first)

    def test_messages_show_the_kid_as_the_host_formats_it(self):
        registry = KeyRegistry()
        for kid in ("a\x00b", "\ud800", KeyStatus.PENDING):
            with self.subTest(kid=kid):
                registry.add_key(make_key(kid))
                with self.assertRaises(ValueError) as caught:
                    registry.add_key(make_key(kid))
                self.assertEqual(str(caught.exception), f"Key with kid '{kid}' already exists")
        for kid in ("c\x00d", "\udc00", KeyStatus.ACTIVE):
            for call in (lambda: registry.revoke_key(kid), lambda: registry.rotate_key(kid, make_key("new"))):
                with self.subTest(kid=kid), self.assertRaises(ValueError) as caught:
                    call()
                self.assertEqual(str(caught.exception), f"Key '{kid}' not found")

    def test_unknown_kid_errors(self):
        registry = KeyRegistry()
        with self.assertRaisesRegex(ValueError, r"^Key 'x' not found$"):
            registry.rotate_key("x", make_key("y"))
        with self.assertRaisesRegex(ValueError, r"^Key 'x' not found$"):
            registry.revoke_key(kid="x")
        self.assertEqual(registry._keys, {})


class SigningKeyChoiceTest(unittest.TestCase):
    def test_first_active_in_registry_order_wins(self):
        registry = KeyRegistry()
        k1, k2 = make_key("k1"), make_key("k2")
        registry.add_key(make_key("rsa", algorithm=RSA))
        registry.add_key(k1)
        registry.add_key(k2)
        self.assertIs(registry.get_active_key("ML-DSA-65"), k1)
        self.assertIs(registry.get_active_key(KeyAlgorithm.LATTICE_65), k1)
        registry.rotate_key("k1", make_key("k3"))
        self.assertIs(registry.get_active_key(algorithm=KeyAlgorithm.LATTICE_65), k2)
        self.assertIsNone(registry.get_active_key(KeyAlgorithm.LATTICE_87))

    def test_plain_text_algorithm_matches_the_member(self):
        registry = KeyRegistry()
        key = make_key("k", algorithm="ML-DSA-87")
        registry.add_key(key)
        self.assertIs(registry.get_active_key(KeyAlgorithm.LATTICE_87), key)

    def test_expired_but_unmarked_key(self):
        registry = KeyRegistry()
        stale = make_key("stale", expires_at=dt.datetime.now(UTC) - dt.timedelta(seconds=1))
        fresh = make_key("fresh")
        registry.add_key(stale)
        registry.add_key(fresh)
        self.assertIs(registry.get_active_key("ML-DSA-65"), fresh)
        self.assertIs(registry.get_verification_key("stale"), stale)

    def test_naive_expiry_fails_only_when_reached(self):
        registry = KeyRegistry()
        registry.add_key(make_key("naive", algorithm=RSA, expires_at=dt.datetime(2999, 1, 1)))
        registry.add_key(make_key("k"))
        self.assertEqual(registry.get_active_key("ML-DSA-65").kid, "k")
        with self.assertRaises(TypeError):
            registry.get_active_key(RSA)

    def test_verification_key_by_status(self):
        registry = KeyRegistry()
        for status in KeyStatus:
            registry.add_key(make_key(status.value, status=status))
        found = {s.value: registry.get_verification_key(s.value) is not None for s in KeyStatus}
        self.assertEqual(found, {"active": True, "rotated": True, "pending": True,
                                 "expired": False, "compromised": False})
        self.assertIsNone(registry.get_verification_key("nope"))


class LifecycleTest(unittest.TestCase):
    def test_rotation(self):
        registry = KeyRegistry()
        old = make_key("k1", status=KeyStatus.COMPROMISED)
        new = make_key("k2", status=KeyStatus.PENDING)
        registry.add_key(old)
        before = dt.datetime.now(UTC)
        registry.rotate_key(old_kid="k1", new_key=new)
        self.assertIs(old.status, KeyStatus.ROTATED)
        self.assertIs(old.rotated_at.tzinfo, UTC)
        self.assertGreaterEqual(old.rotated_at, before)
        self.assertIs(new.status, KeyStatus.PENDING)
        self.assertIsNone(new.rotated_at)
        self.assertEqual(list(registry._keys), ["k1", "k2"])

    def test_rotation_to_a_taken_kid_changes_nothing(self):
        registry = KeyRegistry()
        k1, k2 = make_key("k1"), make_key("k2")
        registry.add_key(k1)
        registry.add_key(k2)
        for new_kid in ("k1", "k2"):
            with self.subTest(new_kid=new_kid):
                with self.assertRaisesRegex(ValueError, rf"^Key with kid '{new_kid}' already exists$"):
                    registry.rotate_key("k1", make_key(new_kid))
                self.assertIs(k1.status, KeyStatus.ACTIVE)
                self.assertIsNone(k1.rotated_at)
                self.assertIs(registry.get_key(new_kid), k1 if new_kid == "k1" else k2)

    def test_rotation_to_a_record_without_a_usable_kid(self):
        # Only a taken kid is refused up front; other faults of the new record
        # surface from add_key, after the old record has been rotated.
        for new, error in ((None, AttributeError), (make_key(["unhashable"]), TypeError)):
            with self.subTest(new=new):
                registry = KeyRegistry()
                registry.add_key(make_key("k1"))
                with self.assertRaises(error):
                    registry.rotate_key("k1", new)
                self.assertEqual(registry.get_key("k1").status, KeyStatus.ROTATED)
                self.assertIsNotNone(registry.get_key("k1").rotated_at)

    def test_revocation(self):
        registry = KeyRegistry()
        key = make_key("k", status=KeyStatus.ROTATED, metadata={"owner": "ops"})
        registry.add_key(key)
        registry.revoke_key("k")
        self.assertIs(key.status, KeyStatus.COMPROMISED)
        self.assertEqual(list(key.metadata), ["owner", "revocation_reason", "revoked_at"])
        self.assertEqual(key.metadata["revocation_reason"], "compromised")
        first_time = dt.datetime.fromisoformat(key.metadata["revoked_at"])
        self.assertIs(first_time.tzinfo, dt.timezone.utc)
        self.assertIsNone(key.rotated_at)
        registry.revoke_key("k", reason="lost laptop")
        self.assertEqual(key.metadata["revocation_reason"], "lost laptop")
        self.assertGreaterEqual(dt.datetime.fromisoformat(key.metadata["revoked_at"]), first_time)
        self.assertEqual(len(key.metadata), 3)

    def test_revocation_sets_the_status_then_reason_then_time_then_saves(self):
        steps = []

        class Recorded(dict):
            def __setitem__(self, name, value):
                steps.append((name, key.status))
                if name == fail_at:
                    raise RuntimeError(name)
                super().__setitem__(name, value)

        for fail_at, expected in [
            (None, [("revocation_reason", KeyStatus.COMPROMISED), ("revoked_at", KeyStatus.COMPROMISED),
                    ("save", KeyStatus.COMPROMISED)]),
            ("revocation_reason", [("revocation_reason", KeyStatus.COMPROMISED)]),
            ("revoked_at", [("revocation_reason", KeyStatus.COMPROMISED), ("revoked_at", KeyStatus.COMPROMISED)]),
        ]:
            with self.subTest(fail_at=fail_at):
                steps.clear()
                registry = KeyRegistry()
                key = make_key("k", metadata=Recorded())
                registry.add_key(key)
                registry._save = lambda: steps.append(("save", key.status))
                if fail_at is None:
                    registry.revoke_key("k", reason="lost")
                    self.assertEqual(key.metadata["revocation_reason"], "lost")
                else:
                    with self.assertRaisesRegex(RuntimeError, fail_at):
                        registry.revoke_key("k", reason="lost")
                self.assertEqual(steps, expected)

    def test_revoking_a_key_without_metadata_changes_nothing(self):
        registry = KeyRegistry()
        key = make_key("k", metadata=None)
        registry.add_key(key)
        with self.assertRaises(TypeError):
            registry.revoke_key("k")
        self.assertIs(key.status, KeyStatus.ACTIVE)

    def test_list_filters(self):
        registry = KeyRegistry()
        a = make_key("a")
        b = make_key("b", algorithm=RSA)
        c = make_key("c", status=KeyStatus.PENDING)
        for key in (a, b, c):
            registry.add_key(key)
        cases = [
            (dict(), [a, b, c]),
            (dict(status=""), [a, b, c]),
            (dict(status="active"), [a, b]),
            (dict(status=KeyStatus.ACTIVE), [a, b]),
            (dict(algorithm="ML-DSA-65"), [a, c]),
            (dict(status=KeyStatus.ACTIVE, algorithm=KeyAlgorithm.LATTICE_65), [a]),
            (dict(status=KeyStatus.EXPIRED), []),
        ]
        for filters, expected in cases:
            with self.subTest(filters=filters):
                found = registry.list_keys(**filters)
                self.assertEqual([k.kid for k in found], [k.kid for k in expected])
                self.assertTrue(all(x is y for x, y in zip(found, expected)))

    def test_only_none_and_the_empty_text_mean_no_filter(self):
        registry = KeyRegistry()
        a = make_key("a")
        zero = make_key("zero", algorithm=0, status=0)
        registry.add_key(a)
        registry.add_key(zero)
        cases = [
            (dict(status=None, algorithm=None), [a, zero]),
            (dict(status="", algorithm=""), [a, zero]),
            (dict(status=0), [zero]),
            (dict(status=False), [zero]),
            (dict(algorithm=0), [zero]),
            (dict(algorithm=False, status=""), [zero]),
            (dict(status=b""), []),
            (dict(algorithm=b""), []),
        ]
        for filters, expected in cases:
            with self.subTest(filters=filters):
                self.assertEqual([k.kid for k in registry.list_keys(**filters)], [k.kid for k in expected])

    def test_cleanup_judges_every_key_against_one_instant(self):
        registry = KeyRegistry()
        seen = []
        cases = {
            "at": (KeyStatus.ACTIVE, ClockPinned(dt.timedelta(0), seen), KeyStatus.ACTIVE),
            "past": (KeyStatus.ACTIVE, ClockPinned(-dt.timedelta(microseconds=1), seen), KeyStatus.EXPIRED),
            "rotated-past": (KeyStatus.ROTATED, ClockPinned(-dt.timedelta(days=1), seen), KeyStatus.ROTATED),
            "plain-text-past": ("active", ClockPinned(-dt.timedelta(days=1), seen), KeyStatus.EXPIRED),
            "future": (KeyStatus.ACTIVE, ClockPinned(dt.timedelta(days=1), seen), KeyStatus.ACTIVE),
        }
        for kid, (status, expires, _) in cases.items():
            registry.add_key(make_key(kid, status=status, expires_at=expires))
        no_expiry = make_key("none")
        no_expiry.expires_at = None
        registry.add_key(no_expiry)
        self.assertEqual(registry.cleanup_expired(), 2)
        for kid, (_, _, expected) in cases.items():
            self.assertEqual(registry.get_key(kid).status, expected, kid)
        self.assertEqual(len(seen), 4)
        self.assertEqual(len(set(seen)), 1)
        self.assertEqual(registry.cleanup_expired(), 0)

    def test_cleanup_stops_at_a_naive_expiry(self):
        registry = KeyRegistry()
        registry.add_key(make_key("old", expires_at=dt.datetime(2000, 1, 1, tzinfo=UTC)))
        registry.add_key(make_key("naive", expires_at=dt.datetime(2000, 1, 1)))
        with self.assertRaises(TypeError):
            registry.cleanup_expired()
        self.assertIs(registry.get_key("old").status, KeyStatus.EXPIRED)


class SavesTest(TempDirTest):
    """Which operations write the file."""

    def test_plain_text_path_set_later_is_refused_by_save_and_load(self):
        registry = KeyRegistry()
        path = self.dir / "r.json"
        registry._storage_path = str(path)
        with self.assertRaises(AttributeError):
            registry._load()
        with self.assertRaises(AttributeError):
            registry.add_key(make_key("k1"))
        self.assertEqual(list(registry._keys), ["k1"])
        self.assertFalse(path.exists())

    def test_operations_that_save(self):
        registry = KeyRegistry(self.dir / "r.json")
        saves = []
        original = registry._save
        registry._save = lambda: (saves.append(1), original())
        registry.add_key(make_key("k1"))
        registry.add_key(make_key("k2", expires_at=dt.datetime(2000, 1, 1, tzinfo=UTC)))
        self.assertEqual(len(saves), 2)
        for read_only in (lambda: registry.get_key("k1"), lambda: registry.get_active_key("ML-DSA-65"),
                          lambda: registry.get_verification_key("k1"), registry.list_keys,
                          registry.export_jwks):
            read_only()
        self.assertEqual(len(saves), 2)
        registry.rotate_key("k1", make_key("k3"))
        self.assertEqual(len(saves), 3)
        registry.revoke_key("k3")
        self.assertEqual(len(saves), 4)
        self.assertEqual(registry.cleanup_expired(), 1)
        self.assertEqual(len(saves), 5)
        self.assertEqual(registry.cleanup_expired(), 0)
        self.assertEqual(len(saves), 5)


if __name__ == "__main__":
    unittest.main()
