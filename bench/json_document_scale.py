"""The library's JSON writer and reader as documents grow, against the host's json.

1. One document of 1,000 records against the same records one call each:
   cost of the document / sum of the single calls (target: 1.5 or less).
2. Peak memory of writing and of reading a 100,000-record document, each in
   a child process of its own: the rise of the peak resident size (VmHWM,
   reset once the input is made) over what the process held before. Our
   buffers are native memory, which tracemalloc does not see.

The engine is reached through the test-only modules json_writer_probe and
json_reader_probe of the build's test_python/ folder.
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROBES = os.path.join(ROOT, "build", "test_python")
sys.path.insert(0, PROBES)
sys.path.insert(0, os.path.join(ROOT, "bench", "speed"))

import json_reader_probe  # noqa: E402
import json_writer_probe  # noqa: E402
from timing import best_of  # noqa: E402

ROUNDS = 7
ROUND_SECONDS = 0.1

# Also run in the child processes of the memory rows.
RECORDS = r'''
import random

def records(count):
    rng = random.Random(7)
    return [
        {"kid": f"ks-202401-{rng.getrandbits(64):016x}", "name": f"record {i}",
         "algorithm": rng.choice(["ML-DSA-44", "ML-DSA-65", "ML-DSA-87"]),
         "note": "Z\u00fcrich \u2192 Ky\u014dto, 5 EUR", "level": rng.choice([44, 65, 87]),
         "active": rng.random() < 0.8, "score": rng.random() * 100, "revoked_at": None,
         "tags": [rng.choice(["prod", "eu", "hsm"]) for _ in range(3)],
         "counts": [rng.randrange(10**9) for _ in range(4)],
         "owner": {"team": f"team-{i % 17}", "contact": f"ops{i}@example.test"}}
        for i in range(count)
    ]
'''

PEAK = RECORDS + r'''
import gc, json, sys
sys.path.insert(0, sys.argv[3])
import json_reader_probe, json_writer_probe

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

engine, action = sys.argv[1], sys.argv[2]
value = records(100_000)
if action == "write":
    dumps = json_writer_probe.dumps if engine == "ours" else json.dumps
    dumps(value[:100], sort_keys=True)  # modules and their first buffers in place
    gc.collect()
    reset_peak()
    before = status("VmRSS")
    result = dumps(value, sort_keys=True)
else:
    text = json.dumps(value, sort_keys=True)
    del value
    loads = json_reader_probe.loads if engine == "ours" else json.loads
    loads(text[:1000].rsplit("}, {", 1)[0] + "}]")
    gc.collect()
    reset_peak()
    before = status("VmRSS")
    result = loads(text)
    size = len(text)
print(status("VmHWM") - before, len(result) if action == "write" else size)
'''


def document_against_single_calls(records):
    print("One 1,000-record document against the same records one call each (document / sum; target <= 1.5)")
    print(f"{'what':<26}{'engine':<8}{'document ms':>13}{'singles ms':>12}{'ratio':>8}")
    texts = [json.dumps(r, sort_keys=True) for r in records]
    document = json.dumps(records, sort_keys=True)
    rows = [
        ("write canonical", "ours", lambda: json_writer_probe.dumps(records, sort_keys=True),
         lambda: [json_writer_probe.dumps(r, sort_keys=True) for r in records]),
        ("write canonical", "host", lambda: json.dumps(records, sort_keys=True),
         lambda: [json.dumps(r, sort_keys=True) for r in records]),
        ("write indent 2", "ours", lambda: json_writer_probe.dumps(records, indent=2),
         lambda: [json_writer_probe.dumps(r, indent=2) for r in records]),
        ("write indent 2", "host", lambda: json.dumps(records, indent=2),
         lambda: [json.dumps(r, indent=2) for r in records]),
        ("read", "ours", lambda: json_reader_probe.loads(document),
         lambda: [json_reader_probe.loads(t) for t in texts]),
        ("read", "host", lambda: json.loads(document), lambda: [json.loads(t) for t in texts]),
    ]
    for what, engine, whole, singles in rows:
        one, each = best_of([whole, singles], ROUNDS, ROUND_SECONDS)
        print(f"{what:<26}{engine:<8}{one * 1e3:>13.2f}{each * 1e3:>12.2f}{one / each:>8.2f}")


def peak_memory():
    print("\nPeak memory over the input, 100,000 records (child processes; MB)")
    print(f"{'what':<26}{'ours':>8}{'host':>8}{'text MB':>9}")
    for action in ("write", "read"):
        peaks = {}
        for engine in ("ours", "host"):
            done = subprocess.run([sys.executable, "-c", PEAK, engine, action, PROBES], capture_output=True,
                                  text=True, timeout=600)
            if done.returncode != 0:
                raise SystemExit(done.stderr)
            rise, size = (int(x) for x in done.stdout.split())
            peaks[engine] = rise
        print(f"{action + ' canonical':<26}{peaks['ours'] / 1e6:>8.1f}{peaks['host'] / 1e6:>8.1f}{size / 1e6:>9.1f}")


def main():
    namespace = {}
    exec(RECORDS, namespace)
    document_against_single_calls(namespace["records"](1000))
    peak_memory()


if __name__ == "__main__":
    main()
