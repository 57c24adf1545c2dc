"""What a thread keeps once it has written one large text and gone idle.

Measured as the speed table measures it (bench/speed/idle_memory.py): in a
fresh child process, many threads each write one text of a few megabytes,
drop it and wait, and the child's growth in resident memory is shared out
among them. The host's json.dumps, measured the same way, is the bound: the
writer may keep no more per thread than the host's writer does, beyond a
margin for the allocator's own variations (how the host grows its text
decides whether its last buffer goes back to the system when freed)."""
import os
import sys
import unittest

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


if __name__ == "__main__":
    unittest.main()
