"""Saving and loading a registry of 10,000 records, against the host's own
json.dumps(indent=2) and json.loads of the same document in the same run.

_save includes each record's to_dict, the text, the write to a temporary
file, fsync and the rename; the load includes reading the file, parsing it
and rebuilding every SigningKey. The host figures are text work alone. The
file lives in memory (/dev/shm) where that exists, so that the figures show
the work of the code rather than of a shared disk."""
import datetime as dt
import json
import os
import tempfile
import time
from pathlib import Path

import keys

RECORDS = 10_000
ROUNDS = 5


def best_of(fn, rounds=ROUNDS):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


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
    where = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=where) as folder:
        path = Path(folder) / "registry.json"
        registry = build_registry(path)
        save = best_of(registry._save)
        text = path.read_text()
        document = json.loads(text)
        load = best_of(lambda: keys.KeyRegistry(path))
        dumps = best_of(lambda: json.dumps(document, indent=2))
        other = Path(folder) / "host.json"
        dumps_write = best_of(lambda: other.write_text(json.dumps(document, indent=2)))
        loads = best_of(lambda: json.loads(text))
        assert json.dumps(document, indent=2) == text

    size = len(text) / 1e6
    print(f"keys registry, {RECORDS} records, {size:.1f} MB file in {where or tempfile.gettempdir()}"
          f" (best of {ROUNDS})")
    print(f"  _save            {save * 1e3:8.1f} ms   json.dumps(indent=2) {dumps * 1e3:8.1f} ms"
          f"   ratio {save / dumps:5.2f}")
    print(f"  _save            {save * 1e3:8.1f} ms   json.dumps + write   {dumps_write * 1e3:8.1f} ms"
          f"   ratio {save / dumps_write:5.2f}")
    print(f"  load             {load * 1e3:8.1f} ms   json.loads           {loads * 1e3:8.1f} ms"
          f"   ratio {load / loads:5.2f}")


if __name__ == "__main__":
    main()
