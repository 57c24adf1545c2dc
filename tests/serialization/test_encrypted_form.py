"""The encrypted form and the checksums."""
import base64
import enum
import hashlib
import subprocess
import unittest
from datetime import datetime

from serialization import ArtifactSerializer

from fixtures import KeyRecord, RaisesImportOnce, TakesDict, key_record, python311, tool_or_skip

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
