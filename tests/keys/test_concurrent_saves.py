"""Saves of one registry from several threads: none overtakes another, so
the file ends with every change whose call returned."""
import functools
import os
import signal
import threading
import time
import traceback
import unittest
import warnings

from keys import KeyRegistry, KeyStatus, SigningKey
from keys_fixtures import TempDirTest, make_key

ROUNDS = 100
# A forked child, or a wait for a save turn, that is still running after
# this long is stuck.
STUCK_AFTER = 30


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


def filled_registry(path, count):
    registry = KeyRegistry(path)
    for i in range(count):
        registry._keys[f"kid-{i}"] = make_key(f"kid-{i}")
    registry._save()
    return registry


def wait_for_child(test, pid):
    """The child's exit code; a child still running after STUCK_AFTER is
    killed and fails the test."""
    deadline = time.monotonic() + STUCK_AFTER
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            test.fail(f"the child was still running after {STUCK_AFTER} s")
        time.sleep(0.01)


@unittest.skipUnless(hasattr(os, "fork"), "needs os.fork")
class ForkDuringSavesTest(TempDirTest):
    def test_a_child_forked_while_another_thread_saves_can_save(self):
        registry = filled_registry(self.dir / "registry.json", 2000)
        stop = threading.Event()

        def save_until_stopped():
            while not stop.is_set():
                registry._save()

        saver = threading.Thread(target=save_until_stopped)
        saver.start()
        try:
            for n in range(6):
                time.sleep(0.005 * n)  # meet the saver at different points of its save
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads
                    pid = os.fork()
                if pid == 0:
                    code = 1
                    try:
                        # A file of its own: the parent's saver goes on rewriting the shared one.
                        registry._storage_path = self.dir / f"child-{n}.json"
                        registry.revoke_key("kid-7", reason="forked")
                        reloaded = KeyRegistry(registry._storage_path).get_key("kid-7")
                        code = 0 if reloaded.status == KeyStatus.COMPROMISED else 2
                    except BaseException:
                        traceback.print_exc()
                    finally:
                        os._exit(code)
                self.assertEqual(wait_for_child(self, pid), 0, f"child {n}")
        finally:
            stop.set()
            saver.join()


class InterruptedWaitTest(TempDirTest):
    def test_ctrl_c_ends_a_save_waiting_for_its_turn(self):
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        registry.add_key(make_key("k1"))
        writing, release, written = threading.Event(), threading.Event(), threading.Event()

        class HoldsTheTurn(dict):
            def items(self):
                writing.set()
                release.wait(STUCK_AFTER)
                written.set()
                return super().items()

        holder = threading.Thread(target=registry.add_key, args=(make_key("k2", metadata=HoldsTheTurn(a=1)),))
        holder.start()
        self.assertTrue(writing.wait(STUCK_AFTER))
        waiting = make_key("k3")
        ctrl_c = threading.Timer(0.3, signal.pthread_kill, (threading.main_thread().ident, signal.SIGINT))
        ctrl_c.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                registry.add_key(waiting)
            # Raised while the other save still held the turn, not after it.
            self.assertFalse(written.is_set())
        finally:
            release.set()
            holder.join()
            ctrl_c.join()
        # The interrupted wait took no turn: the next save goes through.
        registry._save()
        self.assertEqual(summary(KeyRegistry(path)), summary(registry))


if __name__ == "__main__":
    unittest.main()
