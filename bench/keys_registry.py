"""Saving and loading a registry of 10,000 records, against the host's own
json.dumps(indent=2) and json.loads of the same document in the same run.

_save includes each record's to_dict, the text streamed into the staging
file, fsync and the rename; the load includes reading the file, parsing its
bytes and rebuilding every SigningKey. The host figures are text work alone:
json.dumps of the document already built, json.loads of the text already
decoded. Each figure is the best of several rounds (bench/speed/timing.py,
the two sides of a row taking turns); the process runs on one CPU (taskset)
where it can. The file
lives in memory (/dev/shm) where that exists, so that the figures show the
work of the code rather than of a shared disk."""
import datetime as dt
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

import keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "speed"))
from timing import best_of  # noqa: E402

RECORDS = 10_000
ROUNDS = 7
ROUND_SECONDS = 0.1
SAVE_TARGET = 2.0  # at least this many times faster than json.dumps(indent=2)
LOAD_TARGET = 1.2  # at most this many times json.loads's time
PINNED = "KS_BENCH_PINNED"


def pin_to_one_cpu():
    """Runs the script again under taskset on the last CPU it may use."""
    if os.environ.get(PINNED) or not shutil.which("taskset"):
        return
    cpu = max(os.sched_getaffinity(0))
    os.environ[PINNED] = str(cpu)
    os.execvp("taskset", ["taskset", "-c", str(cpu), sys.executable, *sys.argv])


def build_registry(path, count=RECORDS):
    registry = keys.KeyRegistry()
    created = dt.datetime(2026, 1, 1, tzinfo=dt.timezone.utc)
    algorithms = list(keys.KeyAlgorithm)
    for i in range(count):
        registry._keys[f"ks-202601-{i:016x}"] = keys.SigningKey(
            f"ks-202601-{i:016x}", algorithms[i % len(algorithms)], "A" * 2600,
            created_at=created + dt.timedelta(seconds=i),
            metadata={"owner": f"service-{i % 17}", "tags": ["sig", "prod"], "n": i, "ratio": i / 7})
    registry._storage_path = path
    return registry


def main():
    pin_to_one_cpu()
    where = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=where) as folder:
        path = Path(folder) / "registry.json"
        registry = build_registry(path)
        registry._save()
        text = path.read_text()
        document = json.loads(text)
        assert json.dumps(document, indent=2) == text
        save, dumps = best_of([registry._save, lambda: json.dumps(document, indent=2)], ROUNDS, ROUND_SECONDS)
        load, loads = best_of([lambda: keys.KeyRegistry(path), lambda: json.loads(text)], ROUNDS, ROUND_SECONDS)
        assert keys.KeyRegistry(path).list_keys() == registry.list_keys()

    cpu = os.environ.get(PINNED)
    print(f"keys registry, {RECORDS} records, {len(text) / 1e6:.1f} MB file in {where or tempfile.gettempdir()}"
          f" (best of {ROUNDS}, {f'pinned to CPU {cpu}' if cpu else 'not pinned'})")
    speedup = dumps / save
    print(f"  _save  {save * 1e3:8.1f} ms   json.dumps(indent=2) {dumps * 1e3:8.1f} ms"
          f"   {speedup:5.2f}x as fast   (target >= {SAVE_TARGET}x: {'met' if speedup >= SAVE_TARGET else 'MISSED'})")
    ratio = load / loads
    print(f"  load   {load * 1e3:8.1f} ms   json.loads           {loads * 1e3:8.1f} ms"
          f"   {ratio:5.2f}x its time   (target <= {LOAD_TARGET}x: {'met' if ratio <= LOAD_TARGET else 'MISSED'})")


if __name__ == "__main__":
    main()
