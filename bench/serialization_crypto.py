"""The encrypted form and the checksums: their cost beside a busy thread,
against the canonical text they are built on, and their peak memory.

Rows:
- beside one busy Python thread: time per call with a thread spinning in
  Python next to it, against the same calls alone (target <= 3x);
- to_encrypted of one 1,000-record document against to_json(indent=None)
  of it alone (target <= 1.5x);
- peak memory of to_encrypted of a 100,000-record document, in a child
  process (VmHWM less the resident size before the call), in copies of the
  output's size (target <= 2);
- to_encrypted / compute_checksum by input size, alone and beside a busy
  thread: where giving the GIL back starts to pay.
"""
import os
import random
import subprocess
import sys
import threading
import time

from serialization import ArtifactSerializer

from serialization_forms import make_record

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "speed"))
from timing import best_of  # noqa: E402

ROUNDS = 5
ROUND_SECONDS = 0.1


def corpus(count, seed=1):
    rng = random.Random(seed)
    return [make_record(rng, i) for i in range(count)]


class BusyThread:
    """A thread that keeps running Python code until stopped."""

    def __enter__(self):
        self.stop = False

        def spin():
            n = 0
            while not self.stop:
                n += 1

        self.thread = threading.Thread(target=spin)
        self.thread.start()
        time.sleep(0.01)
        return self

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join()


def busy_ratio(fn):
    """Seconds per call alone, then beside a busy thread."""
    (alone,) = best_of([fn], ROUNDS, ROUND_SECONDS)
    with BusyThread():
        (busy,) = best_of([fn], ROUNDS, ROUND_SECONDS)
    return alone, busy


def peak_child(count):
    """Runs in a child: VmHWM growth of one to_encrypted, in output sizes."""
    def status(field):
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) * 1024
        raise RuntimeError(field)

    document = corpus(count)
    serializer = ArtifactSerializer(b"bench key")
    text_size = len(serializer.to_json(document, indent=None))
    del serializer
    serializer = ArtifactSerializer(b"bench key")
    # Reset the high-water mark to the current resident size.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = status("VmRSS:")
    form = serializer.to_encrypted(document)
    grown = status("VmHWM:") - before
    print(f"{len(form)} {text_size} {grown}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--peak":
        peak_child(int(sys.argv[2]))
        return

    serializer = ArtifactSerializer(b"bench key")
    record = corpus(1)[0]
    print("serialization crypto (encrypted form and checksums)")
    for label, fn in (("to_encrypted", lambda: serializer.to_encrypted(record)),
                      ("compute_checksum", lambda: serializer.compute_checksum(record))):
        alone, busy = busy_ratio(fn)
        print(f"{label + ' of one record beside a busy thread':<52} alone {alone * 1e6:8.1f} us"
              f"   busy {busy * 1e6:8.1f} us   ratio {busy / alone:6.2f}x  (target <= 3x)")

    document = corpus(1000)
    canonical, encrypted, checksum = best_of([lambda: serializer.to_json(document, indent=None),
                                              lambda: serializer.to_encrypted(document),
                                              lambda: serializer.compute_checksum(document)], ROUNDS, ROUND_SECONDS)
    print(f"{'to_encrypted of 1,000 records vs canonical text':<52} text  {canonical * 1e3:8.2f} ms"
          f"   form {encrypted * 1e3:8.2f} ms   ratio {encrypted / canonical:6.2f}x  (target <= 1.5x)")
    print(f"{'compute_checksum of 1,000 records vs canonical text':<52} text  {canonical * 1e3:8.2f} ms"
          f"   sum  {checksum * 1e3:8.2f} ms   ratio {checksum / canonical:6.2f}x")

    count = 100_000
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--peak", str(count)],
                          capture_output=True, text=True, check=True)
    form_size, text_size, grown = map(int, done.stdout.split())
    print(f"{'peak memory of to_encrypted, 100,000 records':<52} text {text_size / 2**20:7.1f} MiB"
          f"   form {form_size / 2**20:7.1f} MiB   peak {grown / form_size:5.2f} copies of the form (target <= 2)")

    print("by input size (where giving the GIL back pays):")
    for size in (16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20):
        artifact = "x" * (size - 2)
        for label, fn in (("to_encrypted", lambda: serializer.to_encrypted(artifact)),
                          ("compute_checksum", lambda: serializer.compute_checksum(artifact))):
            alone, busy = busy_ratio(fn)
            print(f"  {label:<17} {size >> 10:5d} KiB   alone {alone * 1e6:9.1f} us   busy {busy * 1e6:9.1f} us"
                  f"   ratio {busy / alone:6.2f}x")


if __name__ == "__main__":
    main()
