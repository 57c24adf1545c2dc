"""Saves of one registry from several threads: none overtakes another, so
the file ends with every change whose call returned."""
import functools
import threading
import unittest

from keys import KeyRegistry, SigningKey
from keys_fixtures import TempDirTest, make_key

ROUNDS = 100


def large_key(kid):
    # Large enough that writing the file takes a while with the GIL released.
    return SigningKey(kid, "ML-DSA-65", "k" * 50_000)


def summary(registry):
    return [(key.kid, key.status, key.metadata) for key in registry.list_keys()]


def run_together(*calls):
    start = threading.Barrier(len(calls))
    errors = []

    def run(call):
        start.wait()
        try:
            call()
        except BaseException as e:  # reported by the test thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(call,)) for call in calls]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]


class ConcurrentSavesTest(TempDirTest):
    def test_no_change_is_lost(self):
        cases = {
            "revoke vs add": (
                lambda registry: registry.revoke_key("victim"),
                lambda registry: registry.add_key(large_key("other")),
            ),
            "add vs add": (
                lambda registry: registry.add_key(large_key("first")),
                lambda registry: registry.add_key(large_key("second")),
            ),
        }
        for name, calls in cases.items():
            with self.subTest(name):
                for round_ in range(ROUNDS):
                    path = self.dir / f"{name}-{round_}.json"
                    registry = KeyRegistry(path)
                    registry.add_key(large_key("victim"))
                    run_together(*(functools.partial(call, registry) for call in calls))
                    reloaded = KeyRegistry(path)
                    self.assertEqual(summary(reloaded), summary(registry), f"round {round_}")
                    path.unlink()

    def test_a_save_from_within_the_same_save_is_refused(self):
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        registry.add_key(make_key("k1"))
        before = path.read_bytes()

        class SavesWhileWritten(dict):
            def items(self):
                registry._save()
                return super().items()

        with self.assertRaisesRegex(RuntimeError, "saved again from within its own save"):
            registry.add_key(make_key("k2", metadata=SavesWhileWritten(a=1)))
        self.assertEqual(path.read_bytes(), before)
        # The refusal leaves no turn held: the next save goes through.
        registry.get_key("k2").metadata = {}
        registry._save()
        self.assertEqual([k.kid for k in KeyRegistry(path).list_keys()], ["k1", "k2"])


if __name__ == "__main__":
    unittest.main()
