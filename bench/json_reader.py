"""The native JSON reader of common/ against the host's json.loads.

Each figure is the best of several rounds, both readers timed in this run on
the same text; the ratio is host time / native time (higher is better; the
target is 1.5x or more). The reader is reached through the test-only module
json_reader_probe of the build, without an object hook.
"""
import json
import os
import random
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(BENCH, "..", "build", "test_python"))
sys.path.insert(0, os.path.join(BENCH, "speed"))
import json_reader_probe  # noqa: E402
from timing import best_of  # noqa: E402

ROUNDS = 7
ROUND_SECONDS = 0.1


def make_record(rng, i):
    return {
        "kid": f"ks-202401-{rng.getrandbits(64):016x}",
        "algorithm": rng.choice(["ML-DSA-44", "ML-DSA-65", "ML-DSA-87"]),
        "status": rng.choice(["active", "rotated", "revoked"]),
        "created_at": {"$datetime": f"2024-0{rng.randrange(1, 10)}-1{rng.randrange(10)}T10:2{rng.randrange(10)}:00+00:00"},
        "public_key": {"$bytes": "".join(rng.choice("ABCDEFGHabcdefgh0123456789+/") for _ in range(64))},
        "level": rng.choice([44, 65, 87]),
        "score": rng.random() * 100,
        "active": rng.random() < 0.8,
        "revoked_at": None,
        "metadata": {"owner": f"team-{i % 17}", "note": "Zürich → Kyōto", "tags": ["prod", "eu"]},
        "counts": [rng.randrange(10**9) for _ in range(4)],
    }


def corpus():
    rng = random.Random(10)
    records = json.dumps([make_record(rng, i) for i in range(1000)], indent=2)
    return [
        ("ASCII strings", json.dumps(["".join(rng.choice("abcdefghij klmnop") for _ in range(rng.randrange(5, 60)))
                                      for _ in range(20_000)])),
        ("floats", json.dumps([rng.random() * 10 ** rng.randrange(-8, 9) for _ in range(20_000)])),
        ("ints", json.dumps([rng.randrange(-10**12, 10**12) for _ in range(20_000)])),
        ("maps", json.dumps([{"id": i, "name": f"n{i}", "ok": True, "v": None} for i in range(5_000)])),
        ("1,000 records", records),
        ("1,000 records, bytes", records.encode()),
    ]


def main():
    print(f"{'JSON reading':24} {'native µs':>10} {'json.loads µs':>14} {'ratio':>7}")
    for name, text in corpus():
        assert json_reader_probe.loads(text) == json.loads(text)
        ours, host = best_of([lambda: json_reader_probe.loads(text), lambda: json.loads(text)], ROUNDS,
                             ROUND_SECONDS)
        print(f"{name:24} {ours * 1e6:10.0f} {host * 1e6:14.0f} {host / ours:6.2f}x")


if __name__ == "__main__":
    main()
