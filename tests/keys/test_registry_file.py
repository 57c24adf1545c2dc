"""The registry file: its exact text, reading it back, and failing saves."""
import datetime as dt
import errno
import importlib.util
import json
import math
import os
import random
import signal
import subprocess
import sys
import textwrap
import time
import unittest
from pathlib import Path

import keys
from keys import KeyAlgorithm, KeyRegistry, KeyStatus, SigningKey
from keys_fixtures import UTC, TempDirTest, make_key

FIXED = dt.datetime(2024, 1, 1, tzinfo=UTC)


def expected_text(registry):
    document = {"version": "1.0", "keys": [k.to_dict() for k in registry.list_keys()]}
    return json.dumps(document, indent=2)


class Unserializable:
    pass


# Metadata values whose text must match the host's json.dumps(indent=2).
METADATA_CASES = {
    "empty": {},
    "scalars": {"t": True, "f": False, "n": None, "i": 0, "neg": -17, "s": "x"},
    "large integers": {"big": 2**64 + 1, "neg": -(10**40), "edge": 2**63 - 1, "below": -(2**63)},
    "floats": {"a": 1.0, "b": 0.1, "c": 1e16, "d": 1.5e-7, "e": -0.0, "f": 123456789.123456789,
               "nan": math.nan, "inf": math.inf, "ninf": -math.inf},
    "text": {"quote\"back\\slash/": "\b\f\n\r\t\x00\x1f\x7f", "é": "€ \uffff", "astral": "\U0001F600\U0010FFFF",
             "lone surrogate": "\ud800", "": ""},
    "nested": {"list": [1, [2, [3, []]], {}], "map": {"a": {"b": {"c": [None, {"d": "e"}]}}},
               "tuple": (1, "two"), "empty list": [], "empty map": {}},
    "keys of other types": {1: "int", 2.5: "float", True: "true", False: "false", None: "null",
                            10**30: "big", math.inf: "inf"},
    "subclasses": {"status": KeyStatus.ROTATED, "alg": KeyAlgorithm.LATTICE_87, "flag": True,
                   "intenum": __import__("enum").IntEnum("E", "A B").B},
}


class LayoutTest(TempDirTest):
    def test_one_record_with_empty_metadata_has_fifteen_lines(self):
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        registry.add_key(make_key("k1", created_at=FIXED))
        text = path.read_bytes().decode("ascii")
        self.assertEqual(text, textwrap.dedent("""\
            {
              "version": "1.0",
              "keys": [
                {
                  "kid": "k1",
                  "algorithm": "ML-DSA-65",
                  "public_key": "pk-k1",
                  "status": "active",
                  "created_at": "2024-01-01T00:00:00+00:00",
                  "expires_at": "2025-12-31T00:00:00+00:00",
                  "rotated_at": null,
                  "metadata": {}
                }
              ]
            }"""))
        self.assertEqual(len(text.splitlines()), 15)

    def test_text_matches_the_host_writer(self):
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        for i, (name, metadata) in enumerate(METADATA_CASES.items()):
            with self.subTest(name):
                registry.add_key(make_key(f"k{i}", metadata=metadata))
                self.assertEqual(path.read_text(encoding="ascii"), expected_text(registry))
        registry.add_key(make_key("all", status="custom", metadata=dict(METADATA_CASES)))
        self.assertEqual(path.read_text(encoding="ascii"), expected_text(registry))

    def test_large_registry_matches_the_host_writer(self):
        # Several megabytes: the text is made in parts, one key spans many.
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        for i in range(300):
            registry._keys[f"k{i}"] = make_key(f"k{i}", metadata={"i": i, "note": "é\n" * (i % 5)})
        registry.add_key(SigningKey("huge", "ML-DSA-87", "AB\u00e9" * 1_500_000))
        self.assertGreater(path.stat().st_size, 5_000_000)
        self.assertEqual(path.read_text(encoding="ascii"), expected_text(registry))

    def test_empty_registry_writes_an_empty_array(self):
        path = self.dir / "registry.json"
        KeyRegistry(path)._save()
        self.assertEqual(path.read_text(), '{\n  "version": "1.0",\n  "keys": []\n}')

    def test_missing_folders_are_created(self):
        path = self.dir / "a" / "b" / "registry.json"
        registry = KeyRegistry(path)
        self.assertFalse(path.exists())
        registry.add_key(make_key("k1"))
        self.assertTrue(path.is_file())
        self.assertEqual(os.listdir(path.parent), ["registry.json"])


class RoundTripTest(TempDirTest):
    def test_save_and_reload(self):
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        registry.add_key(SigningKey("b", KeyAlgorithm.RSA_PSS_SHA384, "-----BEGIN\nÉ\n-----",
                                    metadata={"texts": ["é", "\U0001F600"], "n": 1.5, "ok": True,
                                              "none": None, "deep": {"x": [1, {"y": 2}]}}))
        registry.add_key(make_key("a", status=KeyStatus.PENDING, rotated_at=FIXED))
        registry.rotate_key("b", make_key("c"))
        registry.revoke_key("a", reason="test")
        self.assertNotIn(b"\xc3", path.read_bytes())
        reloaded = KeyRegistry(path)
        self.assertEqual(list(reloaded._keys), ["b", "a", "c"])
        self.assertEqual(reloaded.list_keys(), registry.list_keys())
        self.assertIs(reloaded.get_key("b").status, KeyStatus.ROTATED)

    def test_duplicates_load_as_one_entry_at_the_first_position(self):
        path = self.dir / "registry.json"
        first, other, second = (make_key(k).to_dict() for k in ("dup", "other", "dup"))
        second["public_key"] = "second"
        path.write_text(json.dumps({"keys": [first, other, second]}))
        registry = KeyRegistry(path)
        self.assertEqual(list(registry._keys), ["dup", "other"])
        self.assertEqual(registry.get_key("dup").public_key, "second")
        registry._save()
        saved = json.loads(path.read_text())
        self.assertEqual([k["kid"] for k in saved["keys"]], ["dup", "other"])

    def test_loose_files(self):
        path = self.dir / "registry.json"
        record = {"kid": "k", "algorithm": "ML-DSA-44", "public_key": "p",
                  "created_at": "2024-01-01T00:00:00+00:00", "expires_at": None}
        cases = [
            ({"version": "9", "other": [1]}, []),
            ({}, []),
            ({"keys": []}, []),
            ({"version": "1.0", "extra": {"x": 1}, "keys": [record]}, ["k"]),
        ]
        for document, kids in cases:
            with self.subTest(document=document):
                path.write_text(json.dumps(document, separators=(",", ":")))
                self.assertEqual(list(KeyRegistry(path)._keys), kids)
        registry = KeyRegistry(path)
        self.assertEqual(registry.get_key("k").expires_at, dt.datetime(2025, 12, 31, tzinfo=UTC))
        registry._save()
        self.assertEqual(json.loads(path.read_text())["keys"][0]["expires_at"], "2025-12-31T00:00:00+00:00")

    def test_load_adds_to_what_is_held(self):
        path = self.dir / "registry.json"
        KeyRegistry(path).add_key(make_key("from-file"))
        registry = KeyRegistry()
        registry._keys["held"] = make_key("held")
        registry._storage_path = path
        registry._load()
        self.assertEqual(list(registry._keys), ["held", "from-file"])

    def test_a_second_module_object_loads_records_of_its_own_class(self):
        spec = importlib.util.find_spec("keys")
        other = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(other)
        path = self.dir / "registry.json"
        KeyRegistry(path).add_key(make_key("k"))
        for module in (other, keys):
            with self.subTest(module=module):
                record = module.KeyRegistry(path).get_key("k")
                self.assertIs(type(record), module.SigningKey)
                self.assertIs(record.status, module.KeyStatus.ACTIVE)

    def test_files_that_cannot_be_loaded(self):
        path = self.dir / "registry.json"
        good = make_key("k").to_dict()
        cases = [
            ("not json", json.JSONDecodeError),
            ('{"keys": [' + json.dumps({"algorithm": "ML-DSA-44", "public_key": "p"}) + "]}", KeyError),
            (json.dumps({"keys": [good, {**good, "kid": "z", "status": "gone"}]}), ValueError),
            (json.dumps({"keys": [{**good, "created_at": "yesterday"}]}), ValueError),
            ("[]", ValueError),
            ('{"keys": {}}', ValueError),
            ('{"keys": [1]}', ValueError),
            (b"\xff\xfe{}", UnicodeDecodeError),
        ]
        for content, error in cases:
            with self.subTest(content=content):
                (path.write_bytes if isinstance(content, bytes) else path.write_text)(content)
                with self.assertRaises(error):
                    KeyRegistry(path)
        with self.assertRaises(IsADirectoryError):
            KeyRegistry(self.dir)

    def test_path_like_objects(self):
        class Where(type(self.dir)):
            pass

        path = Where(self.dir / "r.json")
        registry = KeyRegistry(path)
        registry.add_key(make_key("k"))
        self.assertIs(registry._storage_path, path)
        self.assertEqual(list(KeyRegistry(path)._keys), ["k"])


class FailedSaveTest(TempDirTest):
    """A save that fails leaves the previous file whole and loadable."""

    def setUp(self):
        super().setUp()
        self.path = self.dir / "registry.json"
        self.registry = KeyRegistry(self.path)
        self.registry.add_key(make_key("k1"))
        self.before = self.path.read_bytes()

    def assert_file_unchanged(self):
        self.assertEqual(self.path.read_bytes(), self.before)
        self.assertEqual(list(KeyRegistry(self.path)._keys), ["k1"])
        self.assertEqual(os.listdir(self.dir), ["registry.json"])

    def test_duplicate_add_leaves_the_file(self):
        with self.assertRaises(ValueError):
            self.registry.add_key(make_key("k1"))
        self.assert_file_unchanged()

    def test_values_without_json_form(self):
        cases = [
            ({"bad": Unserializable()}, TypeError, "Object of type Unserializable is not JSON serializable"),
            ({"bad": {1, 2}}, TypeError, "Object of type set is not JSON serializable"),
            ({"bad": b"bytes"}, TypeError, "Object of type bytes is not JSON serializable"),
            ({(1, 2): "tuple key"}, TypeError, "keys must be str, int, float, bool or None, not tuple"),
        ]
        for i, (metadata, error, message) in enumerate(cases):
            with self.subTest(message=message):
                key = make_key(f"bad{i}", metadata=metadata)
                with self.assertRaises(error) as caught:
                    self.registry.add_key(key)
                self.assertEqual(str(caught.exception), message)
                self.assertIs(self.registry.get_key(f"bad{i}"), key)  # the memory keeps the change
                self.assert_file_unchanged()
                self.registry._keys.pop(f"bad{i}")

    def test_circular_metadata(self):
        loop = []
        loop.append(loop)
        with self.assertRaisesRegex(ValueError, "Circular reference detected"):
            self.registry.add_key(make_key("loop", metadata={"x": loop}))
        self.assert_file_unchanged()

    def test_record_that_cannot_be_written(self):
        self.registry.get_key("k1").created_at = "not a timestamp"
        with self.assertRaises(AttributeError):
            self.registry.revoke_key("k1")
        self.assertIs(self.registry.get_key("k1").status, KeyStatus.COMPROMISED)
        self.assert_file_unchanged()

    def test_deep_nesting_raises_instead_of_crashing(self):
        deep = []
        for _ in range(100000):
            deep = [deep]
        with self.assertRaises(RecursionError):
            self.registry.add_key(make_key("deep", metadata={"d": deep}))
        self.assert_file_unchanged()

    def test_deep_nesting_on_a_small_thread_stack(self):
        # On a 256 KiB thread stack the host's recursion limit alone comes
        # too late; a crash of the child fails the test.
        script = textwrap.dedent("""
            import json, sys, threading
            from pathlib import Path
            import keys

            class Mapping(dict):
                pass

            class Sequence(list):
                pass

            SHAPES = {"list": lambda v: [v], "tuple": lambda v: (v,), "dict": lambda v: {"k": v},
                      "dict subclass": lambda v: Mapping(k=v), "list subclass": lambda v: Sequence([v]),
                      "mixed": lambda v: [{"k": v}]}

            def nest(make, depth):
                value = 1.5
                for _ in range(depth):
                    value = make(value)
                return value

            def run(results):
                for name, make in SHAPES.items():
                    for depth in (50, 100_000):
                        path = Path(sys.argv[1]) / f"{name}-{depth}.json"
                        metadata = {"d": nest(make, depth)}
                        try:
                            keys.KeyRegistry(path).add_key(keys.SigningKey("k", "ML-DSA-65", "x", metadata=metadata))
                            outcome = "saved"
                        except RecursionError:
                            outcome = "RecursionError"
                        results.append([name, depth, outcome, path.exists()])

            threading.stack_size(256 * 1024)
            results = []
            thread = threading.Thread(target=run, args=(results,))
            thread.start()
            thread.join()
            print(json.dumps(results))
        """)
        child = subprocess.run([sys.executable, "-c", script, str(self.dir)],
                               capture_output=True, text=True, env=os.environ, timeout=300)
        self.assertEqual(child.returncode, 0, child.stderr)
        results = json.loads(child.stdout)
        self.assertEqual(len(results), 12, child.stderr)
        for name, depth, outcome, saved in results:
            with self.subTest(name=name, depth=depth):
                self.assertEqual((outcome, saved), ("saved", True) if depth == 50 else ("RecursionError", False))

    def test_file_size_limit_stops_the_write(self):
        # A child process with a small file-size limit saves a registry too
        # large for it; the host ignores SIGXFSZ, so the write fails with EFBIG.
        script = textwrap.dedent("""
            import resource, sys
            from pathlib import Path
            import keys
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            registry = keys.KeyRegistry(Path(sys.argv[1]))
            registry.add_key(keys.SigningKey("k2", "ML-DSA-65", "x" * 100000))
        """)
        child = subprocess.run([sys.executable, "-c", script, str(self.path)],
                               capture_output=True, text=True, env=os.environ, timeout=60)
        self.assertNotEqual(child.returncode, 0)
        self.assertIn("File too large", child.stderr)
        self.assert_file_unchanged()

    def test_writer_errors_after_text_reached_the_file(self):
        # Records of a megabyte come first, so that the text is already
        # streaming into the new file when the writer meets the bad value.
        for i in range(4):
            self.registry._keys[f"big{i}"] = SigningKey(f"big{i}", "ML-DSA-65", "p" * 250_000)
        loop = []
        loop.append(loop)
        deep = []
        for _ in range(100000):
            deep = [deep]
        cases = [
            (TypeError, "Object of type Unserializable is not JSON serializable", {"bad": Unserializable()}),
            (ValueError, "Circular reference detected", {"x": loop}),
            (RecursionError, None, {"d": deep}),
        ]
        for error, message, metadata in cases:
            with self.subTest(error.__name__):
                with self.assertRaises(error) as caught:
                    self.registry.add_key(make_key("bad", metadata=metadata))
                if message:
                    self.assertEqual(str(caught.exception), message)
                self.registry._keys.pop("bad")
                self.assertEqual(self.path.read_bytes(), self.before)
                self.assertEqual(os.listdir(self.dir), ["registry.json"])

    def test_failed_write_names_the_file(self):
        script = textwrap.dedent("""
            import resource, sys
            from pathlib import Path
            import keys
            resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, 200_000))
            registry = keys.KeyRegistry(Path(sys.argv[1]))
            try:
                registry.add_key(keys.SigningKey("k2", "ML-DSA-65", "x" * 1_000_000))
            except OSError as e:
                print(type(e).__name__, e.errno, e.filename)
        """)
        child = subprocess.run([sys.executable, "-c", script, str(self.path)],
                               capture_output=True, text=True, env=os.environ, timeout=60)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.split(maxsplit=2), ["OSError", str(errno.EFBIG), f"{self.path}\n"])
        self.assert_file_unchanged()

    def test_file_system_errors_carry_errno_text_and_path(self):
        target = self.dir / "taken"
        registry = KeyRegistry(target)  # nothing there yet
        target.mkdir()
        calls = [("load", lambda: KeyRegistry(target)), ("save", lambda: registry.add_key(make_key("k2")))]
        for name, call in calls:
            with self.subTest(name), self.assertRaises(IsADirectoryError) as caught:
                call()
            self.assertEqual(caught.exception.errno, errno.EISDIR)
            self.assertEqual(caught.exception.strerror, os.strerror(errno.EISDIR))
            self.assertEqual(caught.exception.filename, str(target))
        self.assertEqual(sorted(os.listdir(self.dir)), ["registry.json", "taken"])
        self.assertEqual(os.listdir(target), [])

    def test_folder_that_cannot_be_made(self):
        blocker = self.dir / "file"
        blocker.write_text("x")
        registry = KeyRegistry(blocker / "registry.json")
        # The folders are made by the host path, with its own error.
        with self.assertRaises(FileExistsError):
            registry.add_key(make_key("k"))
        self.assertEqual(list(registry._keys), ["k"])


class KilledSaveTest(TempDirTest):
    """A process killed while it saves leaves the old file whole and, where
    the file system offers unnamed files, no temporary file behind."""

    SAVE_FOREVER = textwrap.dedent("""
        import sys
        from pathlib import Path
        import keys
        registry = keys.KeyRegistry(Path(sys.argv[1]))
        print("ready", flush=True)
        while True:
            registry._save()
    """)

    def setUp(self):
        super().setUp()
        try:
            os.close(os.open(self.dir, os.O_TMPFILE | os.O_WRONLY, 0o600))
        except OSError:
            self.skipTest("the file system offers no unnamed files")

    def stop(self, pid):
        os.kill(pid, signal.SIGSTOP)
        while (state := Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]) not in "TtZ":
            time.sleep(0.0005)
        self.assertNotEqual(state, "Z", "the saving child died")

    def writing_unnamed_file(self, pid):
        # An open unnamed file in the folder shows as "<folder>/#<inode> (deleted)".
        folder = os.path.realpath(self.dir)
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except FileNotFoundError:
                continue
            if target.startswith(folder + "/#") and target.endswith(" (deleted)"):
                return True
        return False

    def test_kill_mid_save(self):
        path = self.dir / "registry.json"
        registry = KeyRegistry(path)
        registry.add_key(SigningKey("k1", "ML-DSA-65", "x" * 8_000_000, metadata={"n": 1}))
        expected = registry.list_keys()
        for _ in range(3):
            child = subprocess.Popen([sys.executable, "-c", self.SAVE_FOREVER, str(path)],
                                     stdout=subprocess.PIPE, env=os.environ)
            self.addCleanup(child.kill)
            self.assertEqual(child.stdout.readline(), b"ready\n")
            # Stop the child at random moments until it is caught writing its
            # text, before the file has a name in the folder; kill it there.
            for _ in range(2000):
                time.sleep(random.uniform(0, 0.01))
                self.stop(child.pid)
                if self.writing_unnamed_file(child.pid) and os.listdir(self.dir) == ["registry.json"]:
                    break
                os.kill(child.pid, signal.SIGCONT)
            else:
                self.fail("the child was never caught writing")
            child.kill()
            child.wait()
            child.stdout.close()
            self.assertEqual(os.listdir(self.dir), ["registry.json"])
            self.assertEqual(KeyRegistry(path).list_keys(), expected)


class FileNameTest(TempDirTest):
    def test_longest_file_names_can_be_saved(self):
        path = self.dir / ("r" * 250 + ".json")
        KeyRegistry(path).add_key(make_key("k"))
        self.assertEqual(list(KeyRegistry(path)._keys), ["k"])
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), [path.name])

    def test_symbolic_links_stay_and_their_target_is_written(self):
        for target_exists in (True, False):
            with self.subTest(target_exists=target_exists):
                target = self.dir / f"target-{target_exists}.json"
                link = self.dir / f"link-{target_exists}.json"
                link.symlink_to(target.name)
                if target_exists:
                    KeyRegistry(target).add_key(make_key("old"))
                KeyRegistry(link).add_key(make_key("k"))
                self.assertTrue(link.is_symlink())
                self.assertIn('"kid": "k"', target.read_text())


if __name__ == "__main__":
    unittest.main()
