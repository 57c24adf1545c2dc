"""The library's JSON writer against the host's json.dumps.

Each row is the best of several rounds, both measured in this run; the ratio
is host time / our time (higher is better; the target is 2x or more). The
writer is reached through the test-only module json_writer_probe of the
build's test_python/ folder. orjson, where pyenv's python3.11 has it, runs
the same documents in that other interpreter (a subprocess), so its column
compares across interpreters: our time / its time.
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMING = os.path.join(ROOT, "bench", "speed")
sys.path.insert(0, os.path.join(ROOT, "build", "test_python"))
sys.path.insert(0, TIMING)

import json_writer_probe as probe  # noqa: E402
from timing import best_of  # noqa: E402

ROUNDS = 7
ROUND_SECONDS = 0.1

# Made the same way in the orjson subprocess, so both see the same documents.
DOCUMENTS = r'''
import random

def documents():
    rng = random.Random(1)
    def words(alphabet, count, size):
        return ["".join(rng.choice(alphabet) for _ in range(size)) for _ in range(count)]
    records = [
        {"id": f"rec-{i:06d}", "name": f"record {i}", "note": "Zurich to Kyoto, 5 EUR " * 3,
         "level": rng.choice([44, 65, 87]), "active": rng.random() < 0.8, "score": rng.random() * 100,
         "tags": [rng.choice(["prod", "eu", "hsm"]) for _ in range(3)], "counts": [rng.randrange(10**9)] * 4,
         "owner": {"team": "platform", "contact": f"ops{i}@example.test"}, "revoked": None}
        for i in range(1000)
    ]
    return {
        "ASCII strings": words("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789", 2000, 60),
        "Latin-1 strings": words("abcdefgh \u00e9\u00e8\u00fc\u00f6\u00df\u00e7", 2000, 60),
        "CJK strings": words("\u4e2d\u6587\u5b57\u7b26\u65e5\u672c\u8a9e", 2000, 60),
        "floats": [rng.random() * 10 ** rng.randrange(-8, 20) for _ in range(20000)],
        "ints": [rng.randrange(-(10**12), 10**12) for _ in range(20000)],
        "maps": [{f"k{j}": j for j in range(rng.randrange(1, 12))} for _ in range(3000)],
        "1,000 records": records,
    }
'''

# Run as: -c ORJSON <rounds> <round seconds> <folder of timing.py>
ORJSON = DOCUMENTS + r'''
import json, sys
sys.path.insert(0, sys.argv[3])
import orjson
from timing import best_of
rounds, round_seconds = int(sys.argv[1]), float(sys.argv[2])
best = {}
for name, doc in documents().items():
    for label, option in (("canonical", orjson.OPT_SORT_KEYS), ("indent 2", orjson.OPT_INDENT_2)):
        (best[f"{name}|{label}"],) = best_of([lambda: orjson.dumps(doc, option=option)], rounds, round_seconds)
print(json.dumps(best))
'''


def orjson_times():
    python311 = os.path.expanduser("~/.pyenv/versions/3.11.7/bin/python3.11")
    for candidate in (python311, "python3.11"):
        try:
            done = subprocess.run([candidate, "-c", ORJSON, str(ROUNDS), str(ROUND_SECONDS), TIMING],
                                  capture_output=True, text=True, timeout=600)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if done.returncode == 0:
            return json.loads(done.stdout)
    return {}


def main():
    namespace = {}
    exec(DOCUMENTS, namespace)
    others = orjson_times()
    print("JSON writer: ours vs host json.dumps (ratio = host time / ours; higher is better, target >= 2x)")
    print(f"{'document':<18}{'layout':<11}{'ours ms':>9}{'host ms':>9}{'ratio':>8}  orjson (python3.11, ours/its time)")
    for name, doc in namespace["documents"]().items():
        for label, options in (("canonical", dict(sort_keys=True)), ("indent 2", dict(indent=2))):
            if label == "indent 2" and name not in ("1,000 records", "maps"):
                continue
            assert probe.dumps(doc, **options) == json.dumps(doc, **options)
            ours, host = best_of([lambda: probe.dumps(doc, **options), lambda: json.dumps(doc, **options)], ROUNDS,
                                 ROUND_SECONDS)
            other = others.get(f"{name}|{label}")
            versus = f"{ours / other:.2f}x" if other else "not present"
            print(f"{name:<18}{label:<11}{ours * 1e3:>9.2f}{host * 1e3:>9.2f}{host / ours:>7.1f}x  {versus}")


if __name__ == "__main__":
    main()
