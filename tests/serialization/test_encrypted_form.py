"""The encrypted form and the checksums."""
import base64
import enum
import hashlib
import os
import subprocess
import threading
import time
import unittest
import warnings
from datetime import datetime

from serialization import ArtifactSerializer

from fixtures import (KeyRecord, RaisesImportOnce, TakesDict, fernet_tool, key_record, python311, run_threads,
                      tool_or_skip)

MISSING = "cryptography package required for encryption"


def fernet_key(encryption_key):
    return base64.urlsafe_b64encode(hashlib.sha256(encryption_key).digest())


class EncryptedFormTest(unittest.TestCase):
    def test_empty_map_shape(self):
        form = ArtifactSerializer(b"key").to_encrypted({})
        self.assertEqual((len(form), form[-2:]), (136, "=="))
        token = base64.urlsafe_b64decode(form)
        self.assertEqual(len(token), 100)
        raw = base64.urlsafe_b64decode(token)
        self.assertEqual((len(raw), raw[0]), (73, 0x80))

    def test_round_trip_and_fresh_tokens(self):
        value = {"at": datetime(2024, 1, 2, 3, 4, 5, 6), "blob": b"\x00\xff", "list": [1, "é"]}
        for key in (b"secret", b"", bytearray(b"mutable key")):
            with self.subTest(key=key):
                serializer = ArtifactSerializer(key)
                first, second = serializer.to_encrypted(value), serializer.to_encrypted(value)
                self.assertNotEqual(first, second)
                other = ArtifactSerializer(bytes(key))
                self.assertEqual(other.from_encrypted(first), value)
                self.assertEqual(other.from_encrypted(second), value)

    def test_target_types(self):
        serializer = ArtifactSerializer(b"k")
        self.assertEqual(serializer.from_encrypted(serializer.to_encrypted(key_record()), KeyRecord), key_record())
        self.assertEqual(serializer.from_encrypted(serializer.to_encrypted([b"x"]), TakesDict), ("from_dict", [b"x"]))

    def test_refusals(self):
        form = ArtifactSerializer(b"right").to_encrypted({"a": 1})
        tampered = base64.urlsafe_b64decode(form)
        tampered = base64.urlsafe_b64encode(tampered[:50] + bytes([tampered[50] ^ 1]) + tampered[51:]).decode()
        cases = [
            (ArtifactSerializer(b"wrong"), form, ValueError),
            (ArtifactSerializer(b"right"), tampered, ValueError),
            (ArtifactSerializer(b"right"), form.rstrip("="), ValueError),
            (ArtifactSerializer(b"right"), "é" + form, ValueError),
            (ArtifactSerializer(b"right"), 12, TypeError),
        ]
        for serializer, text, error in cases:
            with self.subTest(text=str(text)[:20]):
                self.assertRaises(error, serializer.from_encrypted, text)

    def test_key_not_set_comes_first(self):
        untouched = RaisesImportOnce({}, failures=10)
        for operation in (lambda s: s.to_encrypted(untouched), lambda s: s.from_encrypted("garbage")):
            with self.assertRaisesRegex(ValueError, "^Encryption key not set$"):
                operation(ArtifactSerializer())
        self.assertEqual(untouched.calls, 0)

    def test_key_that_is_not_bytes_fails_before_the_artifact_is_read(self):
        untouched = RaisesImportOnce({}, failures=10)
        self.assertRaises(TypeError, ArtifactSerializer("text key").to_encrypted, untouched)
        self.assertRaises(TypeError, ArtifactSerializer(5).from_encrypted, "AAAA")
        # As the host's SHA-256 does, only one contiguous buffer is taken.
        self.assertRaises(BufferError, ArtifactSerializer(memoryview(b"key bytes")[::2]).to_encrypted, {})
        self.assertEqual(untouched.calls, 0)

    def test_import_failures_become_the_missing_capability(self):
        serializer = ArtifactSerializer(b"k")
        with self.assertRaisesRegex(RuntimeError, f"^{MISSING}$"):
            serializer.to_encrypted(RaisesImportOnce({}, error=ModuleNotFoundError))

        class FailingTarget:
            @classmethod
            def from_dict(cls, data):
                raise ImportError("late import")

        with self.assertRaisesRegex(RuntimeError, f"^{MISSING}$"):
            serializer.from_encrypted(serializer.to_encrypted({}), FailingTarget)
        self.assertRaises(LookupError, serializer.to_encrypted, RaisesImportOnce({}, error=LookupError))

    def test_writing_errors_reach_the_caller(self):
        self.assertRaises(TypeError, ArtifactSerializer(b"k").to_encrypted, {1, 2})


# Large enough that encryption and hashing run without the GIL.
LARGE = {"blob": b"\x01" * 300_000, "text": "Zürich " * 20_000, "list": list(range(5_000))}


class Recording(ArtifactSerializer):
    """Replaces to_json and from_json, recording how they are called."""

    def __init__(self, key=None):
        super().__init__(key)
        self.calls = []

    def to_json(self, *args, **kwargs):
        self.calls.append(("to_json", args, kwargs))
        return '{"made": "by the override"}'

    def from_json(self, *args, **kwargs):
        self.calls.append(("from_json", args, kwargs))
        return "read by the override"


class OwnTextOrOverrideTest(unittest.TestCase):
    def test_overrides_run_with_the_same_arguments(self):
        serializer = Recording(b"k")
        form = serializer.to_encrypted({"x": 1})
        self.assertEqual(ArtifactSerializer(b"k").from_encrypted(form), {"made": "by the override"})
        self.assertEqual(serializer.from_encrypted(form), "read by the override")
        checksum = serializer.compute_checksum([1])
        self.assertEqual(checksum, hashlib.sha256(b'{"made": "by the override"}').hexdigest())
        self.assertEqual(serializer.calls, [
            ("to_json", ({"x": 1},), {"indent": None}),
            ("from_json", ('{"made": "by the override"}', None), {}),
            ("to_json", ([1],), {"indent": None, "sort_keys": True}),
        ])

    def test_an_override_on_the_instance_runs(self):
        serializer = ArtifactSerializer(b"k")
        serializer.to_json = lambda artifact, **options: '"instance"'
        serializer.from_json = lambda text, cls: ("instance read", text, cls)
        self.assertEqual(serializer.compute_checksum({}), hashlib.sha256(b'"instance"').hexdigest())
        self.assertEqual(serializer.from_encrypted(serializer.to_encrypted({}), TakesDict),
                         ("instance read", '"instance"', TakesDict))

    def test_subclass_without_overrides_writes_and_reads_natively(self):
        class Plain(ArtifactSerializer):
            pass

        value = {"at": datetime(2024, 1, 2), "b": b"\xff", "n": [1.5, None, True], "t": "é\u2028\U0001f600"}
        for serializer in (Plain(b"k"), ArtifactSerializer(b"k")):
            with self.subTest(type=type(serializer).__name__):
                canonical = serializer.to_json(value, indent=None).encode()
                self.assertEqual(ArtifactSerializer(b"k").from_encrypted(serializer.to_encrypted(value)), value)
                self.assertEqual(serializer.compute_checksum(value, "sha512"), hashlib.sha512(canonical).hexdigest())

    def test_large_values(self):
        serializer = ArtifactSerializer(b"k")
        canonical = serializer.to_json(LARGE, indent=None).encode()
        self.assertEqual(serializer.from_encrypted(serializer.to_encrypted(LARGE)), LARGE)
        self.assertEqual(serializer.compute_checksum(LARGE, "sha384"), hashlib.sha384(canonical).hexdigest())


class ForeignTokenTest(unittest.TestCase):
    """Tokens over any plaintext (made by the test-only fernet_tool) read as
    from_json reads the plaintext's UTF-8 text, errors included."""

    @classmethod
    def setUpClass(cls):
        cls.tool = tool_or_skip(fernet_tool, "fernet_tool is not built")

    def form(self, plaintext, key=b"k"):
        done = subprocess.run([self.tool, "encrypt", fernet_key(key).decode()], input=plaintext,
                              capture_output=True, check=True)
        return base64.urlsafe_b64encode(done.stdout).decode()

    @staticmethod
    def outcome(call):
        try:
            return ("value", call())
        except Exception as error:
            return (type(error), str(error))

    def test_plaintexts_read_as_their_text(self):
        plaintexts = [
            b'{"b": {"$bytes": "AQ=="}, "a": [1, 2.5]}',
            b'"caf\xc3\xa9 \xf0\x9f\x98\x80"',  # raw UTF-8, no escapes
            b'"\xed\xa0\x80"',                   # an encoded surrogate: not UTF-8
            b"\xff[]",
            b"\xef\xbb\xbf{}",                    # UTF-8 BOM
            "{}".encode("utf-16-le"),
            "[1]".encode("utf-32-be"),
            b"\x00[]",
            b"[1] x",
            b"",
        ]
        serializer = ArtifactSerializer(b"k")
        for plaintext in plaintexts:
            with self.subTest(plaintext=plaintext):
                expected = self.outcome(lambda: serializer.from_json(plaintext.decode("utf-8"), TakesDict))
                self.assertEqual(self.outcome(lambda: serializer.from_encrypted(self.form(plaintext), TakesDict)),
                                 expected)

    def test_forms_outside_the_written_shape_are_read_leniently(self):
        serializer = ArtifactSerializer(b"k")
        token = base64.urlsafe_b64decode(serializer.to_encrypted([1, "two"]))
        spaced_token = token[:30] + b"\n" + token[30:60] + b" " + token[60:]
        form = base64.urlsafe_b64encode(token).decode()
        forms = [
            form[:40] + "\n" + form[40:],
            form.replace("-", "+").replace("_", "/"),
            form + "==",
            base64.urlsafe_b64encode(spaced_token).decode(),
            base64.urlsafe_b64encode(token.replace(b"-", b"+").replace(b"_", b"/")).decode(),
            form.encode(),
        ]
        for text in forms:
            with self.subTest(text=text[:50]):
                self.assertEqual(serializer.from_encrypted(text), [1, "two"])


class ReentryAndThreadsTest(unittest.TestCase):
    def test_hooks_that_call_back_in(self):
        serializer = ArtifactSerializer(b"k")
        inner = {"inner": [1, 2], "at": datetime(2024, 5, 6)}

        class CallsBack:
            def to_dict(self):
                self.made = {"form": serializer.to_encrypted(inner), "sum": serializer.compute_checksum(inner),
                             "big": serializer.compute_checksum(LARGE)}
                return self.made

        class ReadsBack:
            @classmethod
            def from_dict(cls, data):
                return serializer.from_encrypted(data["form"])

        outer = serializer.to_encrypted(CallsBack())
        read = serializer.from_encrypted(outer)
        self.assertEqual(read["sum"], ArtifactSerializer().compute_checksum(inner))
        self.assertEqual(read["big"], ArtifactSerializer().compute_checksum(LARGE))
        self.assertEqual(serializer.from_encrypted(read["form"]), inner)
        self.assertEqual(serializer.from_encrypted(outer, ReadsBack), inner)
        calls_back = CallsBack()
        self.assertEqual(serializer.compute_checksum(calls_back),
                         ArtifactSerializer().compute_checksum(calls_back.made))

    def test_threads_on_one_serializer(self):
        serializer = ArtifactSerializer(b"shared")

        class Yields:
            """Lets other threads run while the text is being written."""
            def __init__(self, n):
                self.n = n

            def to_dict(self):
                time.sleep(0)
                return {"n": self.n, "pad": "x" * (self.n % 7) * 1000}

        failures = []

        def work(worker):
            for i in range(30):
                n = worker * 1000 + i
                artifact = LARGE if i % 10 == 0 else Yields(n)
                expected = LARGE if i % 10 == 0 else Yields(n).to_dict()
                form = serializer.to_encrypted(artifact)
                if serializer.from_encrypted(form) != expected:
                    failures.append(n)
                if serializer.compute_checksum(artifact) != ArtifactSerializer().compute_checksum(expected):
                    failures.append(-n)

        run_threads(work, 6)
        self.assertEqual(failures, [])


def iv_of(form):
    """The IV inside an encrypted form: bytes 9 to 25 of the raw token."""
    return base64.urlsafe_b64decode(base64.urlsafe_b64decode(form))[9:25]


class ContextsSharedByCallsTest(unittest.TestCase):
    """The cipher and MAC contexts are kept between calls and shared by every
    serializer of the module: calls under other keys, from other threads, on
    large values (worked on without the GIL) and small ones, and in forked
    children must not see one another's state."""

    def test_threads_under_different_keys_round_trip(self):
        # Large values (from 256 KiB) are encrypted and decrypted without the
        # GIL, so several threads are at work at once, each under its own key.
        failures = []
        start = threading.Barrier(6)

        def work(worker):
            mine, neighbour = ArtifactSerializer(b"key %d" % worker), ArtifactSerializer(b"key %d" % (worker + 1))
            large = {"worker": worker, "blob": bytes([worker]) * 300_000}
            start.wait()
            for i in range(16):
                value = large if i % 2 == 0 else {"worker": worker, "i": i, "pad": "y" * (i * 37)}
                try:
                    form = mine.to_encrypted(value)
                    if mine.from_encrypted(form) != value:
                        failures.append(("round trip", worker, i))
                except Exception as error:  # a thread's error would not fail the test by itself
                    failures.append((repr(error), worker, i))
                    continue
                try:
                    neighbour.from_encrypted(form)
                    failures.append(("read under another key", worker, i))
                except ValueError:
                    pass

        run_threads(work, 6, switch_interval=None)
        self.assertEqual(failures, [])

    def fork(self, child):
        """Runs `child` in a forked child; returns what it wrote to the pipe, or
        fails if the child fails or takes more than 60 seconds."""
        read_end, write_end = os.pipe()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # forking with threads running
            pid = os.fork()
        if pid == 0:
            code = 1
            try:
                os.close(read_end)
                os.write(write_end, child())
                code = 0
            finally:
                os._exit(code)
        os.close(write_end)
        deadline = time.monotonic() + 60
        while (waited := os.waitpid(pid, os.WNOHANG)) == (0, 0):
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                os.close(read_end)
                self.fail("the forked child hung")
            time.sleep(0.01)
        with os.fdopen(read_end, "rb") as pipe:
            written = pipe.read()
        self.assertEqual(os.waitstatus_to_exitcode(waited[1]), 0)
        return written

    def test_a_forked_child_draws_ivs_of_its_own(self):
        serializer = ArtifactSerializer(b"k")
        value = {"n": 1}
        for _ in range(3):
            before = serializer.to_encrypted(value)
            child_form = self.fork(lambda: serializer.to_encrypted(value).encode()).decode()
            after = serializer.to_encrypted(value)
            self.assertEqual(serializer.from_encrypted(child_form), value)
            self.assertEqual(len({iv_of(before), iv_of(child_form), iv_of(after)}), 3)

    def test_a_child_forked_during_long_work_encrypts(self):
        # A thread works without the GIL on large values, holding the kept
        # contexts at times, while the main thread forks.
        serializer = ArtifactSerializer(b"k")
        stop = threading.Event()

        def keep_busy():
            while not stop.is_set():
                serializer.from_encrypted(serializer.to_encrypted(LARGE))

        def child():
            small = {"n": 2}
            ok = (serializer.from_encrypted(serializer.to_encrypted(small)) == small and
                  serializer.from_encrypted(serializer.to_encrypted(LARGE)) == LARGE)
            return b"ok" if ok else b"wrong"

        busy = threading.Thread(target=keep_busy)
        busy.start()
        try:
            for _ in range(5):
                self.assertEqual(self.fork(child), b"ok")
                time.sleep(0.005)
        finally:
            stop.set()
            busy.join()


class FernetInteropTest(unittest.TestCase):
    """Tokens made here are read by the cryptography package, and the other way round."""

    @classmethod
    def setUpClass(cls):
        cls.python = tool_or_skip(python311, "pyenv's python3.11 with the cryptography package is not installed")

    def run_fernet(self, code, stdin=b""):
        return subprocess.run([self.python, "-c", "import sys\nfrom cryptography.fernet import Fernet\n" + code],
                              input=stdin, capture_output=True, check=True).stdout

    def test_they_read_ours(self):
        value = {"at": datetime(2024, 1, 2), "b": b"\x01", "t": "é"}
        form = ArtifactSerializer(b"shared").to_encrypted(value)
        token = base64.urlsafe_b64decode(form)
        plain = self.run_fernet(f"sys.stdout.buffer.write(Fernet({fernet_key(b'shared')!r}).decrypt(sys.stdin.buffer.read()))",
                                token)
        self.assertEqual(plain.decode(), ArtifactSerializer().to_json(value, indent=None))

    def test_we_read_theirs(self):
        plain = b'{"b": {"$bytes": "AQ=="}, "n": [1, 2.5]}'
        token = self.run_fernet(f"sys.stdout.buffer.write(Fernet({fernet_key(b'shared')!r}).encrypt({plain!r}))")
        form = base64.urlsafe_b64encode(token).decode()
        self.assertEqual(ArtifactSerializer(b"shared").from_encrypted(form), {"b": b"\x01", "n": [1, 2.5]})


class ChecksumTest(unittest.TestCase):
    def test_digests_of_the_canonical_text(self):
        value = {"b": [1, 2], "a": datetime(2024, 1, 2)}
        canonical = ArtifactSerializer().to_json(value, indent=None).encode()
        serializer = ArtifactSerializer()
        self.assertEqual(serializer.compute_checksum(value), hashlib.sha256(canonical).hexdigest())
        for name, length in (("sha256", 64), ("sha384", 96), ("sha512", 128)):
            digest = serializer.compute_checksum(value, name)
            self.assertEqual(digest, hashlib.new(name, canonical).hexdigest())
            self.assertEqual(len(digest), length)

    def test_key_order_does_not_matter(self):
        self.assertEqual(ArtifactSerializer().compute_checksum({"a": 1, "b": 2}),
                         ArtifactSerializer().compute_checksum({"b": 2, "a": 1}))

    def test_algorithm_names(self):
        class Name(str, enum.Enum):
            SHA384 = "sha384"

        serializer = ArtifactSerializer()
        self.assertEqual(serializer.compute_checksum({}, Name.SHA384), hashlib.sha384(b"{}").hexdigest())
        for name, message in (("SHA256", "Unsupported algorithm: SHA256"), (None, "Unsupported algorithm: None"),
                              ("sha-256", "Unsupported algorithm: sha-256"), (b"sha256", "Unsupported algorithm: b'sha256'")):
            with self.subTest(name=name):
                with self.assertRaises(ValueError) as caught:
                    serializer.compute_checksum({}, name)
                self.assertEqual(str(caught.exception), message)

    def test_writing_error_comes_before_the_algorithm(self):
        self.assertRaises(TypeError, ArtifactSerializer().compute_checksum, {1}, "md5")


if __name__ == "__main__":
    unittest.main()
