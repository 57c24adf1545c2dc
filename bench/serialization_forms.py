"""Throughput of the serializer's forms against their host counterparts.

Corpus: 1,000 records of 20 fields (timestamps, byte strings, nested lists
and maps). Each figure is the best of several rounds over the whole corpus,
measured in this run next to the host's own way of doing the same work; the
ratio is host time / native time (higher is better).

Host counterparts: json.dumps / json.loads with ArtifactEncoder /
ArtifactDecoder for the JSON text; for the binary form, the host's canonical
JSON text as UTF-8 (the form's own fallback, as the host has no MessagePack);
for the checksum, hashlib over the host's canonical text. The host has no
Fernet implementation, so the encrypted form is shown against the host's
canonical text plus SHA-256 only, a lower bound of any host-side encryption.
The last row refuses 2 MiB of hostile MessagePack (nested array headers that
each declare as many items as the input has bytes) against the host reading
2 MiB of JSON text: refusing must cost no more than reading.
"""
import hashlib
import json
import os
import random
import sys
from datetime import datetime, timedelta, timezone

from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "speed"))
from timing import best_of  # noqa: E402

RECORDS = 1000
ROUNDS = 5
ROUND_SECONDS = 0.1


def make_record(rng, i):
    base = datetime(2024, 1, 1, tzinfo=timezone.utc) + timedelta(seconds=rng.randrange(10**8))
    return {
        "id": f"rec-{i:06d}",
        "kid": f"ks-202401-{rng.getrandbits(64):016x}",
        "name": rng.choice(["alpha", "beta", "gamma", "delta"]) + f" record {i}",
        "note": "Zürich → Kyōto, 5 € " * rng.randrange(1, 4),
        "created_at": base,
        "updated_at": base + timedelta(hours=rng.randrange(1000), microseconds=rng.randrange(10**6)),
        "expires_at": (base + timedelta(days=730)).replace(tzinfo=None),
        "public_key": rng.randbytes(48),
        "signature": rng.randbytes(64),
        "level": rng.choice([44, 65, 87]),
        "active": rng.random() < 0.8,
        "score": rng.random() * 100,
        "ratio": rng.choice([0.5, 1e-5, 1e16, 3.25]),
        "revoked": None,
        "tags": [rng.choice(["prod", "eu", "hsm", "rotated", "audit"]) for _ in range(rng.randrange(1, 6))],
        "counts": [rng.randrange(10**9) for _ in range(8)],
        "owner": {"team": "platform", "contact": f"ops{i}@example.test", "since": base - timedelta(days=90)},
        "history": [{"at": base + timedelta(days=d), "event": "rotate", "by": f"user{d}"} for d in range(3)],
        "metadata": {"region": "eu-west", "limits": {"daily": 1000, "burst": [1, 2, 3]}, "digest": rng.randbytes(32)},
        "version": i % 7,
    }


def row(label, native_fn, host_fn):
    """Times the two side by side and prints them."""
    native, host = best_of([native_fn, host_fn], ROUNDS, ROUND_SECONDS)
    print(f"{label:<34} native {native * 1e3:8.2f} ms   host {host * 1e3:8.2f} ms   ratio {host / native:6.2f}x")


def lying_array_headers(size):
    """`size` bytes of MessagePack: 500 nested array32 headers, each declaring
    `size` items, then nils. Refused as cut short."""
    head = (b"\xdd" + size.to_bytes(4, "big")) * 500
    return head + b"\xc0" * (size - len(head))


def refuse(read, data):
    try:
        read(data)
    except ValueError:
        return
    raise AssertionError("hostile input accepted")


def main():
    rng = random.Random(1)
    corpus = [make_record(rng, i) for i in range(RECORDS)]
    serializer = ArtifactSerializer(encryption_key=b"bench key")

    def host_dumps(indent):
        return lambda: [json.dumps(r, cls=ArtifactEncoder, indent=indent, sort_keys=True) for r in corpus]

    assert [serializer.to_json(r) for r in corpus] == host_dumps(2)()
    print(f"serialization forms, {RECORDS} records of 20 fields, best of {ROUNDS} rounds")
    row("to_json indent=2", lambda: [serializer.to_json(r) for r in corpus], host_dumps(2))
    row("to_json indent=None (canonical)",
        lambda: [serializer.to_json(r, indent=None) for r in corpus], host_dumps(None))

    texts = [serializer.to_json(r) for r in corpus]
    assert [serializer.from_json(t) for t in texts] == [json.loads(t, cls=ArtifactDecoder) for t in texts]
    row("from_json", lambda: [serializer.from_json(t) for t in texts],
        lambda: [json.loads(t, cls=ArtifactDecoder) for t in texts])

    row("to_binary (host: JSON fallback)", lambda: [serializer.to_binary(r) for r in corpus],
        lambda: [json.dumps(r, cls=ArtifactEncoder, sort_keys=True).encode() for r in corpus])
    blobs = [serializer.to_binary(r) for r in corpus]
    fallback = [json.dumps(r, cls=ArtifactEncoder, sort_keys=True).encode() for r in corpus]
    row("from_binary (host: JSON fallback)", lambda: [serializer.from_binary(b) for b in blobs],
        lambda: [json.loads(b.decode(), cls=ArtifactDecoder) for b in fallback])

    host_digest = lambda: [hashlib.sha256(json.dumps(r, cls=ArtifactEncoder, sort_keys=True).encode()).hexdigest()
                           for r in corpus]
    assert [serializer.compute_checksum(r) for r in corpus] == host_digest()
    row("compute_checksum sha256", lambda: [serializer.compute_checksum(r) for r in corpus], host_digest)

    row("to_encrypted (host: text+sha256)", lambda: [serializer.to_encrypted(r) for r in corpus], host_digest)
    tokens = [serializer.to_encrypted(r) for r in corpus]
    row("from_encrypted (host: loads only)", lambda: [serializer.from_encrypted(t) for t in tokens],
        lambda: [json.loads(t, cls=ArtifactDecoder) for t in fallback])

    # Hostile input must cost time in proportion to its size: refusing 2 MiB
    # of lying MessagePack headers, against the host reading 2 MiB of JSON.
    size = 2 * 1024 * 1024
    hostile = lying_array_headers(size)
    plain_text = "[" + ", ".join(["null"] * ((size - 2) // 6)) + "]"
    row("hostile 2 MiB binary (host: loads)", lambda: refuse(serializer.from_binary, hostile),
        lambda: json.loads(plain_text))


if __name__ == "__main__":
    main()
