"""A process exits cleanly while daemon threads are inside native work that
gives the GIL back: the host ends such threads when they ask for the GIL
during its shutdown, and that must neither abort nor crash the process."""
import os
import subprocess
import sys
import textwrap
import unittest

RUNS = 3
THREADS = 3
# A child that is still running after this long is stuck: killed and failed.
CHILD_LIMIT = 60

# Each case sets up `work`, one call of an operation that gives the GIL back
# for a while; the child loops it in daemon threads and exits meanwhile.
CASES = {
    "encrypt": """
        import serialization
        serializer = serialization.ArtifactSerializer(encryption_key=b"exit key")
        value = {"blob": "x" * 3_000_000}
        work = lambda: serializer.to_encrypted(value)
        """,
    "decrypt": """
        import serialization
        serializer = serialization.ArtifactSerializer(encryption_key=b"exit key")
        token = serializer.to_encrypted({"blob": "x" * 3_000_000})
        work = lambda: serializer.from_encrypted(token)
        """,
    "checksum": """
        import serialization
        serializer = serialization.ArtifactSerializer()
        value = {"blob": "x" * 30_000_000}
        work = lambda: serializer.compute_checksum(value, "sha256")
        """,
    "registry save": """
        import pathlib, tempfile, keys
        folder = tempfile.mkdtemp(prefix="ks-exit-")
        registry = keys.KeyRegistry(pathlib.Path(folder) / "registry.json")
        for i in range(3000):
            registry._keys[f"kid-{i}"] = keys.SigningKey(f"kid-{i}", "ML-DSA-65", "pk")
        work = registry._save
        """,
    "lattice sign": """
        import lattice
        signer = lattice.LatticeSigner.generate(lattice.LatticeLevel.LEVEL_87)
        message = bytes(1_000_000)
        work = lambda: signer.sign(message)
        """,
    "client request": """
        import socket
        from client import KestovarClient
        silent = socket.socket()  # connections are accepted, nothing is answered
        silent.bind(("127.0.0.1", 0))
        silent.listen(64)
        service = KestovarClient("k", api_url="http://127.0.0.1:%d" % silent.getsockname()[1],
                                 timeout=0.05)

        def work():
            try:
                service.quantum_health()
            except TimeoutError:
                pass
        """,
}

CHILD = """
import sys, threading, time
{setup}

def loop():
    while True:
        work()

for _ in range({threads}):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.3)
sys.exit(0)
"""


def run_children(script, count):
    """(exit code, standard error) of `count` children run side by side;
    None for the code of a child killed for running past CHILD_LIMIT."""
    children = [subprocess.Popen([sys.executable, "-c", script], env=os.environ, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
                for _ in range(count)]
    results = []
    for child in children:
        with child:
            try:
                _, err = child.communicate(timeout=CHILD_LIMIT)
                results.append((child.returncode, err))
            except subprocess.TimeoutExpired:
                child.kill()
                _, err = child.communicate()
                results.append((None, err))
    return results


class CleanExitTest(unittest.TestCase):
    def test_exit_while_daemon_threads_work_without_the_gil(self):
        for name, setup in CASES.items():
            with self.subTest(name):
                script = CHILD.format(setup=textwrap.dedent(setup), threads=THREADS)
                for code, err in run_children(script, RUNS):
                    self.assertIsNotNone(code, f"the child was still running after {CHILD_LIMIT} s")
                    self.assertEqual(code, 0, err)
                    self.assertNotIn("terminate called", err)


if __name__ == "__main__":
    unittest.main()
