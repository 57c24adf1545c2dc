"""What a thread keeps once it has written one large text and gone idle, and
the blocks that writers on several threads share.

Measured as the speed table measures it (bench/speed/idle_memory.py): in a
fresh child process, many threads each write one text of a few megabytes,
drop it and wait, and the child's growth in resident memory is shared out
among them. The host's json.dumps, measured the same way, is the bound: the
writer may keep no more per thread than the host's writer does, beyond a
margin for the allocator's own variations (how the host grows its text
decides whether its last buffer goes back to the system when freed)."""
import json
import os
import sys
import time
import unittest

from serialization import ArtifactEncoder, ArtifactSerializer

from fixtures import run_threads

sys.path.insert(0, os.path.join(os.environ.get("KS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                                "bench", "speed"))
import idle_memory  # noqa: E402

THREADS = 32
RECORDS = 60_000
MARGIN = 1.2


@unittest.skipIf(os.environ.get("KS_SANITIZED"), "the sanitizer's allocator keeps memory its own way")
@unittest.skipUnless(sys.platform.startswith("linux"), "reads /proc/self/statm")
class IdleThreadMemoryTest(unittest.TestCase):
    def test_an_idle_thread_keeps_no_more_than_after_json_dumps(self):
        ours, ours_text = idle_memory.measure("to_json", THREADS, RECORDS, dict(os.environ))
        host, host_text = idle_memory.measure("json.dumps", THREADS, RECORDS, dict(os.environ))
        self.assertEqual(ours_text, host_text)
        self.assertGreater(ours_text, 4 << 20)  # large enough to pass through many blocks
        self.assertLessEqual(ours, host * MARGIN,
                             f"{ours / 1e6:.2f} MB kept per thread against {host / 1e6:.2f} MB after json.dumps")


class WritersOnManyThreadsTest(unittest.TestCase):
    def test_writers_that_take_turns_mid_text_each_get_their_own_text(self):
        # Each record's to_dict lets the other threads run, so every writer
        # holds blocks of the shared pool while the others take and give back
        # theirs; every text must still be exactly the host's.
        class Yields:
            def __init__(self, worker, n):
                self.fields = {"worker": worker, "n": n, "pad": chr(ord("a") + worker) * (n % 300)}

            def to_dict(self):
                time.sleep(0)
                return self.fields

        failures = []

        def write(worker):
            records = [Yields(worker, n) for n in range(6000)]
            for indent in (None, 2):
                ours = ArtifactSerializer().to_json(records, indent=indent)
                if ours != json.dumps(records, cls=ArtifactEncoder, indent=indent, sort_keys=True):
                    failures.append((worker, indent, len(ours)))

        run_threads(write, 6, switch_interval=1e-5)
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
