"""Fernet tokens of this library, driven through the test-only fernet_tool:
the format's published vectors, and tokens read both ways by the
`cryptography` package of another interpreter (pyenv's python3.11)."""

import base64
import datetime
import glob
import json
import os
import secrets
import subprocess
import unittest

from fixtures import fernet_tool
from vector_files import load_vectors

# The reference implementations refuse a token stamped more than this many
# seconds after the reader's clock, but only when a time limit is in force.
MAX_CLOCK_SKEW = 60

INVALID = 1  # fernet_tool's exit status for a refused token

PLAINTEXTS = [
    b"",
    b"{}",
    b"hello",
    b"x" * 15,
    b"x" * 16,
    b"x" * 17,
    bytes(range(256)),
    "caf\u00e9 \U0001f600".encode(),
    secrets.token_bytes(1000),
]


def find_tool():
    path = fernet_tool()
    if path is None:
        raise RuntimeError("fernet_tool not found: build the project, or set KS_FERNET_TOOL")
    return path


TOOL = find_tool()


def tool(*args, stdin=b""):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, timeout=60, check=False)


def tool_decrypt(key, token):
    """The plaintext, or None when the tool refuses the token."""
    done = tool("decrypt", key, stdin=token)
    if done.returncode == INVALID:
        return None
    if done.returncode != 0:
        raise AssertionError(f"fernet_tool failed ({done.returncode}): {done.stderr.decode()}")
    return done.stdout


def tool_encrypt(key, plaintext):
    done = tool("encrypt", key, stdin=plaintext)
    if done.returncode != 0:
        raise AssertionError(f"fernet_tool failed ({done.returncode}): {done.stderr.decode()}")
    return done.stdout


def new_key():
    return base64.urlsafe_b64encode(secrets.token_bytes(32)).decode()


def epoch_seconds(iso_text):
    return int(datetime.datetime.fromisoformat(iso_text).timestamp())


def depends_on_time_limit(case):
    """True for a case refused only for its age or its stamp in the future:
    a reader with no time limit, as this library's, accepts it."""
    try:
        stamp = int.from_bytes(base64.urlsafe_b64decode(case["token"])[1:9], "big")
    except ValueError:
        return False
    now = epoch_seconds(case["now"])
    return stamp + case["ttl_sec"] < now or stamp > now + MAX_CLOCK_SKEW


class PublishedVectors(unittest.TestCase):
    def test_generate_cases_are_reproduced_from_their_time_and_iv(self):
        for case in load_vectors("fernet", "generate.json"):
            with self.subTest(token=case["token"]):
                done = tool("make", case["secret"], str(epoch_seconds(case["now"])), bytes(case["iv"]).hex(),
                            stdin=case["src"].encode())
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(done.stdout.decode(), case["token"])

    def test_verify_cases_decrypt(self):
        for case in load_vectors("fernet", "verify.json"):
            with self.subTest(token=case["token"]):
                self.assertEqual(tool_decrypt(case["secret"], case["token"].encode()), case["src"].encode())

    def test_invalid_cases_are_refused_unless_only_their_time_is_wrong(self):
        refused = 0
        for case in load_vectors("fernet", "invalid.json"):
            with self.subTest(desc=case["desc"]):
                plaintext = tool_decrypt(case["secret"], case["token"].encode())
                if depends_on_time_limit(case):
                    # Decryption has no time limit: an old or future stamp is no fault.
                    self.assertIsNotNone(plaintext)
                else:
                    refused += 1
                    self.assertIsNone(plaintext)
        self.assertGreater(refused, 0, "no case of invalid.json was checked")


PEER_SCRIPT = r"""
import base64, json, sys
from cryptography.fernet import Fernet, InvalidToken
out = []
for op in json.load(sys.stdin):
    f = Fernet(op["key"].encode())
    data = base64.b64decode(op["data"])
    if op["op"] == "encrypt":
        out.append(base64.b64encode(f.encrypt(data)).decode())
    elif op["op"] == "timestamp":
        out.append(f.extract_timestamp(data))
    else:
        try:
            out.append(base64.b64encode(f.decrypt(data)).decode())
        except InvalidToken:
            out.append(None)
json.dump(out, sys.stdout)
"""


def find_peer():
    """pyenv's python3.11 when its `cryptography` package imports, else None."""
    for python in sorted(glob.glob("/root/.pyenv/versions/3.11.*/bin/python3.11"), reverse=True):
        done = subprocess.run([python, "-c", "import cryptography.fernet"], env=peer_env(),
                              capture_output=True, timeout=60, check=False)
        if done.returncode == 0:
            return python
    return None


def peer_env():
    # The sanitizer build preloads its runtime and points the module path at
    # this project's 3.12 modules; neither belongs in the other interpreter.
    dropped = {"LD_PRELOAD", "PYTHONPATH", "PYTHONMALLOC", "PYTHONHOME"}
    return {k: v for k, v in os.environ.items() if k not in dropped}


class Peer:
    """Batches operations for one run of the other interpreter."""

    def __init__(self, python):
        self.python = python

    def run(self, ops):
        payload = [{"op": op, "key": key, "data": base64.b64encode(data).decode()} for op, key, data in ops]
        done = subprocess.run([self.python, "-c", PEER_SCRIPT], input=json.dumps(payload).encode(),
                              env=peer_env(), capture_output=True, timeout=120, check=False)
        if done.returncode != 0:
            raise AssertionError(f"peer failed: {done.stderr.decode()}")
        return [base64.b64decode(r) if isinstance(r, str) else r for r in json.loads(done.stdout)]


class CryptographyInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        python = find_peer()
        if python is None:
            raise unittest.SkipTest("pyenv's python3.11 with the cryptography package is not installed")
        cls.peer = Peer(python)

    def test_peer_reads_our_tokens(self):
        key = new_key()
        tokens = [tool_encrypt(key, p) for p in PLAINTEXTS]
        self.assertEqual(self.peer.run([("decrypt", key, t) for t in tokens]), PLAINTEXTS)

    def test_we_read_peer_tokens(self):
        key = new_key()
        tokens = self.peer.run([("encrypt", key, p) for p in PLAINTEXTS])
        for plaintext, token in zip(PLAINTEXTS, tokens):
            with self.subTest(size=len(plaintext)):
                self.assertEqual(tool_decrypt(key, token), plaintext)

    def test_peer_reads_the_time_and_iv_we_stamp(self):
        key = new_key()
        times = [0, 499162800, 2**32 + 5, 2**63 - 1]
        tokens = [tool("make", key, str(t), secrets.token_bytes(16).hex(), stdin=b"stamped").stdout for t in times]
        results = self.peer.run([("timestamp", key, t) for t in tokens] + [("decrypt", key, t) for t in tokens])
        self.assertEqual(results, times + [b"stamped"] * len(times))

    def test_neither_side_reads_a_token_under_another_key(self):
        ours, theirs = new_key(), new_key()
        our_token = tool_encrypt(ours, b"secret")
        peer_token = self.peer.run([("encrypt", theirs, b"secret")])[0]
        self.assertEqual(self.peer.run([("decrypt", theirs, our_token)]), [None])
        self.assertIsNone(tool_decrypt(ours, peer_token))

    def test_peer_agrees_on_every_invalid_vector_without_a_time_limit(self):
        cases = load_vectors("fernet", "invalid.json")
        expected = self.peer.run([("decrypt", c["secret"], c["token"].encode()) for c in cases])
        for case, theirs in zip(cases, expected):
            with self.subTest(desc=case["desc"]):
                self.assertEqual(tool_decrypt(case["secret"], case["token"].encode()), theirs)


if __name__ == "__main__":
    unittest.main()
