"""The serializer's JSON text against the host's json module, on 1,000
realistic records (the corpus of serialization_forms.py), with their
timestamps and byte strings as tagged values and, for comparison, the same
records with those values already turned into plain text.

Each figure is the best of several rounds (bench/speed/timing.py), native
and host taking turns in one run; the ratio is host time / native time
(higher is better), set against the target for the tagged records.
"""
import json
import os
import random
import sys
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "speed"))

from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer  # noqa: E402
from serialization_forms import RECORDS, make_record  # noqa: E402
from timing import best_of  # noqa: E402

ROUNDS = 15
ROUND_SECONDS = 0.1
TARGETS = {"to_json indent=None (canonical)": 4.0, "to_json indent=2": 10.0, "from_json": 2.5}


def untagged(value):
    """The value with its timestamps and byte strings as the text they are written as."""
    if isinstance(value, dict):
        return {k: untagged(v) for k, v in value.items()}
    if isinstance(value, list):
        return [untagged(v) for v in value]
    if isinstance(value, datetime):
        return value.isoformat()
    if isinstance(value, bytes):
        return value.hex()
    return value


def rows(corpus):
    serializer = ArtifactSerializer()
    texts = [serializer.to_json(r) for r in corpus]
    assert [serializer.from_json(t) for t in texts] == [json.loads(t, cls=ArtifactDecoder) for t in texts]
    for indent in (None, 2):
        assert [serializer.to_json(r, indent=indent) for r in corpus] == [
            json.dumps(r, cls=ArtifactEncoder, indent=indent, sort_keys=True) for r in corpus]
    return {
        "to_json indent=None (canonical)": (
            lambda: [serializer.to_json(r, indent=None) for r in corpus],
            lambda: [json.dumps(r, cls=ArtifactEncoder, sort_keys=True) for r in corpus]),
        "to_json indent=2": (
            lambda: [serializer.to_json(r) for r in corpus],
            lambda: [json.dumps(r, cls=ArtifactEncoder, indent=2, sort_keys=True) for r in corpus]),
        "from_json": (
            lambda: [serializer.from_json(t) for t in texts],
            lambda: [json.loads(t, cls=ArtifactDecoder) for t in texts]),
    }


def main():
    rng = random.Random(1)
    tagged = [make_record(rng, i) for i in range(RECORDS)]
    plain = [untagged(r) for r in tagged]
    print(f"serialization JSON text, {RECORDS} records, best of {ROUNDS} rounds (ratio = host / native)")
    for name, corpus in (("with tagged values", tagged), ("without tagged values", plain)):
        for label, pair in rows(corpus).items():
            native, host = best_of(pair, ROUNDS, ROUND_SECONDS)
            target = f"   target >= {TARGETS[label]:.1f}x" if corpus is tagged else ""
            print(f"{label:<32} {name:<22} native {native * 1e3:7.2f} ms   host {host * 1e3:7.2f} ms"
                  f"   ratio {host / native:5.2f}x{target}")


if __name__ == "__main__":
    main()
