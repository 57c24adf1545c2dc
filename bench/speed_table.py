"""One table of the library's speed against the host and the bare ML-DSA
library, with peer libraries from another interpreter beside it.

    $(scripts/find-python.sh) bench/speed_table.py [--quick] [--rounds N] [--build DIR] [--no-pin]

Every timing is the best of several rounds, each long enough to be stable,
with the calls of one row taking turns in the same process on the same input;
every row whose two sides should agree is checked to agree first. The run pins
itself to the two idlest CPUs with taskset when it can (the busy-thread rows
need two). Peak memory, and the memory idle threads keep, are measured in child
processes (speed/peak_memory.py, speed/idle_memory.py).
"""
import argparse
import base64
import hashlib
import json
import math
import os
import pickle
import sys
import tempfile
import threading
from pathlib import Path

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(BENCH, "speed"))

import idle_memory  # noqa: E402
import inputs  # noqa: E402
import peak_memory  # noqa: E402
import peers  # noqa: E402
from pinning import pin_to_two_cpus, pinned_cpus  # noqa: E402
from table import Row, against_peer, faster, no_slower, peer_text, render, set_peer_baseline, with_peer  # noqa: E402
from timing import best_of, calls_per_round, per_call, seconds_text  # noqa: E402

RECORDS = 1000
# A small token's map, and what making its token cost, in times json.dumps of
# the map, before the cipher and MAC contexts were kept between calls and
# the IV came straight from getrandom (3.07 µs against 2.25 µs, pinned).
SMALL_MAP = {"id": "rec-000001", "name": "alpha", "level": 65, "active": True, "score": 12.5}
SMALL_TOKEN_BEFORE = 1.37


class Settings:
    def __init__(self, quick, rounds):
        self.quick = quick
        self.rounds = rounds or (2 if quick else 7)
        self.min_seconds = 0.01 if quick else 0.2
        self.scale = 0.1 if quick else 1.0
        self.registry_records = 1000 if quick else 10_000
        self.memory_records = 5000 if quick else 100_000
        self.idle_threads, self.idle_records = (32, 30_000) if quick else (32, 60_000)

    def best_of(self, *fns):
        return best_of(fns, self.rounds, self.min_seconds)


def text_rows(settings, serializer, values):
    from serialization import ArtifactEncoder
    rows = []
    for kind in inputs.KINDS_OF_VALUE:
        value = values[kind]
        ours = lambda: serializer.to_json(value, indent=None)  # noqa: E731
        host = lambda: json.dumps(value, cls=ArtifactEncoder, sort_keys=True)  # noqa: E731
        assert ours() == host(), kind
        rows.append(with_peer(faster(f"to_json(indent=None), {kind}", *settings.best_of(ours, host), 2),
                              {"call": "orjson.dumps", "input": kind, "sort_keys": True}))
    texts = {kind: serializer.to_json(values[kind], indent=None) for kind in ("ASCII strings", "floats", "maps")}
    return rows + from_json_rows(settings, serializer, texts)


def from_json_rows(settings, serializer, texts):
    """Reading each text back, against the host with the same hook; `texts`: name -> text."""
    from serialization import ArtifactDecoder
    rows = []
    for kind, text in texts.items():
        ours = lambda: serializer.from_json(text)  # noqa: E731
        host = lambda: json.loads(text, cls=ArtifactDecoder)  # noqa: E731
        assert ours() == host(), kind
        rows.append(with_peer(faster(f"from_json, {kind}", *settings.best_of(ours, host), 1.5),
                              {"call": "orjson.loads", "input": f"{kind} text"}))
    return rows


def record_rows(settings, serializer, records, canonical):
    from serialization import ArtifactDecoder, ArtifactEncoder
    rows = []
    for layout, indent, target in (("indent 2", 2, 10), ("canonical", None, 4)):
        ours = lambda: serializer.to_json(records, indent=indent)  # noqa: E731
        host = lambda: json.dumps(records, cls=ArtifactEncoder, indent=indent, sort_keys=True)  # noqa: E731
        assert ours() == host(), layout
        rows.append(with_peer(faster(f"{len(records):,} records, to_json {layout}",
                                     *settings.best_of(ours, host), target),
                              {"call": "orjson.dumps", "input": "records", "sort_keys": True,
                               "indent": indent is not None}))
    ours = lambda: serializer.from_json(canonical)  # noqa: E731
    host = lambda: json.loads(canonical, cls=ArtifactDecoder)  # noqa: E731
    assert ours() == host() == records
    rows.append(with_peer(faster(f"{len(records):,} records, from_json", *settings.best_of(ours, host), 2.5),
                          {"call": "orjson.loads", "input": "records text"}))

    for layout, indent in (("indent 2", 2), ("canonical", None)):
        def one_call_each():
            for record in records:
                serializer.to_json(record, indent=indent)
        document = lambda: serializer.to_json(records, indent=indent)  # noqa: E731
        rows.append(no_slower(f"one {len(records):,}-record document vs one call each, {layout}",
                              *settings.best_of(document, one_call_each), 1.5))
    return rows


class BusyThread:
    """A second thread spinning in pure Python while the block runs."""

    def __enter__(self):
        self.stop = False
        self.thread = threading.Thread(target=self._spin, daemon=True)
        self.thread.start()

    def _spin(self):
        spins = 0
        while not self.stop:
            spins += 1

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join()


def beside_busy_thread(settings, fn):
    """(seconds per call beside a busy thread, seconds per call alone)."""
    alone_calls = calls_per_round(fn, settings.min_seconds)
    with BusyThread():
        busy_calls = calls_per_round(fn, settings.min_seconds)
    alone = busy = math.inf
    for _ in range(settings.rounds):
        alone = min(alone, per_call(fn, alone_calls))
        with BusyThread():
            busy = min(busy, per_call(fn, busy_calls))
    return busy, alone


def busy_thread_rows(settings, serializer, record):
    return [no_slower(f"{name}(one record) beside a busy Python thread vs alone",
                      *beside_busy_thread(settings, lambda: getattr(serializer, name)(record)), 3)
            for name in ("to_encrypted", "compute_checksum")]


def small_token_rows(settings, serializer):
    ours, host = settings.best_of(lambda: serializer.to_encrypted(SMALL_MAP), lambda: json.dumps(SMALL_MAP))
    return [no_slower(f"to_encrypted of a 5-field map vs json.dumps of it (before: {SMALL_TOKEN_BEFORE}×)",
                      ours, host, round(0.6 * SMALL_TOKEN_BEFORE, 2))]


def encrypted_rows(settings, serializer, records, folder, child_env):
    ours = lambda: serializer.to_encrypted(records)  # noqa: E731
    canonical = lambda: serializer.to_json(records, indent=None)  # noqa: E731
    rows = [with_peer(no_slower(f"to_encrypted, {len(records):,} records, vs to_json(indent=None)",
                                *settings.best_of(ours, canonical), 1.5),
                      {"call": "Fernet.encrypt", "input": "records text", "key": "fernet key", "ours": "token"})]
    path = os.path.join(folder, "records.pickle")
    peak, output = peak_memory.measure("to_encrypted", path, child_env)
    rows.append(Row(f"to_encrypted, {len(records):,} records, peak memory in copies of its output",
                    f"{peak / 1e6:.2f} MB", f"output {output / 1e6:.2f} MB", peak / output, ("<=", 2)))
    return rows


def binary_values(settings):
    """The values the reading rows of the binary form take, by the names of their inputs."""
    return {"floats": inputs.floats(int(50_000 * settings.scale)),
            "plain records": inputs.plain_records(int(5000 * settings.scale)),
            "small map": inputs.SMALL_MAP}


def binary_inputs(serializer, values):
    """Their bytes, as the binary form and as a pickle, for both sides of each row."""
    made = {}
    for kind, value in values.items():
        made[f"binary {kind}"] = serializer.to_binary(value)
        made[f"pickled {kind}"] = pickle.dumps(value, protocol=4)
    return made


def binary_rows(settings, serializer, records, blob, canonical, values, made):
    ours = lambda: serializer.to_binary(records)  # noqa: E731
    read = lambda: serializer.from_binary(blob)  # noqa: E731
    from_json = lambda: serializer.from_json(canonical)  # noqa: E731
    assert read() == records == from_json()
    to_binary, = settings.best_of(ours)
    rows = [with_peer(Row(f"{len(records):,} records, to_binary", seconds_text(to_binary), "(host has none)",
                          ours_seconds=to_binary),
                      {"call": "msgpack.packb", "input": "records", "ours": "binary"}),
            with_peer(no_slower(f"{len(records):,} tagged records, from_binary vs from_json",
                                *settings.best_of(read, from_json), 1.0),
                      {"call": "msgpack.unpackb", "input": "binary"})]
    # Against msgpack on the same bytes. The peer runs in another interpreter,
    # which may make and free objects faster than the host: the host's own C
    # unpickler, timed in both on the same value, weighs the two.
    labels = {"floats": f"{len(values['floats']):,} floats", "plain records":
              f"{len(values['plain records']):,} plain records", "small map": "a 5-field map"}
    for kind, value in values.items():
        data, pickled = made[f"binary {kind}"], made[f"pickled {kind}"]
        read = lambda: serializer.from_binary(data)  # noqa: E731
        unpickle = lambda: pickle.loads(pickled)  # noqa: E731
        assert read() == value == unpickle()
        ours, host = settings.best_of(read, unpickle)
        rows.append(against_peer(f"from_binary, {labels[kind]}, vs msgpack.unpackb", ours,
                                 {"call": "msgpack.unpackb", "input": f"binary {kind}"}, 1.0))
        rows.append(against_peer("  the same, pickle.loads here vs there (interpreters' weight)", host,
                                 {"call": "pickle.loads", "input": f"pickled {kind}"}))
    return rows


def registry_rows(settings):
    import keys
    from keys_registry import build_registry
    where = "/dev/shm" if os.path.isdir("/dev/shm") else None
    count = settings.registry_records
    with tempfile.TemporaryDirectory(dir=where) as folder:
        path = Path(folder) / "registry.json"
        registry = build_registry(path, count)
        registry._save()
        text = path.read_text()
        document = json.loads(text)
        assert json.dumps(document, indent=2) == text
        save, dumps = settings.best_of(registry._save, lambda: json.dumps(document, indent=2))
        load, loads = settings.best_of(lambda: keys.KeyRegistry(path), lambda: json.loads(text))
    return [faster(f"registry of {count:,} records: save vs json.dumps(indent=2)", save, dumps, 2),
            no_slower(f"registry of {count:,} records: load vs json.loads", load, loads, 1.2)]


def lattice_rows(settings):
    import lattice
    from lattice_ops import bare_keygen, open_library
    library = open_library()
    rows = []
    for level in lattice.LatticeLevel:
        generate = lambda: lattice.LatticeSigner.generate(level)  # noqa: E731
        rows.append(faster(f"LatticeSigner.generate vs bare key generation, ML-DSA-{level.value}",
                           *settings.best_of(generate, bare_keygen(library, level)), 0.9))
    return rows


def memory_rows(settings, folder, child_env):
    from serialization import ArtifactEncoder
    count = settings.memory_records
    records = inputs.records(count, seed=2)
    value_path = os.path.join(folder, "many.pickle")
    text_path = os.path.join(folder, "many.json")
    with open(value_path, "wb") as file:
        pickle.dump(records, file)
    with open(text_path, "w", encoding="ascii") as file:
        file.write(json.dumps(records, cls=ArtifactEncoder, sort_keys=True))
    del records
    megabytes = os.path.getsize(text_path) / 1e6
    rows = []
    for ours_call, label, host_call, path in (("to_json", "to_json(indent=None)", "json.dumps", value_path),
                                              ("from_json", "from_json", "json.loads", text_path)):
        ours, ours_output = peak_memory.measure(ours_call, path, child_env)
        host, host_output = peak_memory.measure(host_call, path, child_env)
        assert ours_output == host_output, (ours_call, ours_output, host_output)
        rows.append(Row(f"peak memory, {label} of {count:,} records ({megabytes:.0f} MB of text) vs {host_call}",
                        f"{ours / 1e6:.1f} MB", f"{host / 1e6:.1f} MB", ours / host))
    return rows


def idle_memory_rows(settings, child_env):
    threads, count = settings.idle_threads, settings.idle_records
    ours, ours_text = idle_memory.measure("to_json", threads, count, child_env)
    host, host_text = idle_memory.measure("json.dumps", threads, count, child_env)
    assert ours_text == host_text, (ours_text, host_text)
    return [Row(f"memory kept per idle thread, {threads} threads that each wrote {count:,} records "
                f"({ours_text / 1e6:.1f} MB of text) vs json.dumps",
                f"{ours / 1e6:.2f} MB", f"{host / 1e6:.2f} MB", ours / host, ("<=", 1.1))]


def peer_inputs(serializer, values, records, canonical, escaped, binary):
    key = base64.urlsafe_b64encode(hashlib.sha256(peak_memory.KEY).digest())
    made = dict(values)
    for kind in ("ASCII strings", "floats", "maps"):
        made[f"{kind} text"] = serializer.to_json(values[kind], indent=None)
    made.update({f"{kind} text": text for kind, text in escaped.items()})
    made.update({"records": records, "records text": canonical, "fernet key": key,
                 "token": serializer.to_encrypted(records), "binary": serializer.to_binary(records)})
    made.update(binary)
    return made


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="small inputs and few rounds: a smoke run")
    parser.add_argument("--rounds", type=int, help="rounds per timing (7, or 2 with --quick)")
    parser.add_argument("--build", default=os.path.join(BENCH, "..", "build"), help="the build folder")
    parser.add_argument("--no-pin", action="store_true", help="do not pin the run to two CPUs")
    args = parser.parse_args(argv)
    if not args.no_pin:
        pin_to_two_cpus(os.path.abspath(__file__), argv)
    modules = os.path.abspath(os.path.join(args.build, "python"))
    sys.path.insert(0, modules)
    child_env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [modules, os.environ.get("PYTHONPATH")])))

    import serialization
    settings = Settings(args.quick, args.rounds)
    serializer = serialization.ArtifactSerializer(encryption_key=peak_memory.KEY)
    values = inputs.values(settings.scale)
    records = inputs.records(RECORDS)
    canonical = serializer.to_json(records, indent=None)

    # Text whose strings are mostly escapes, as the canonical form writes them.
    escaped = {kind: serializer.to_json(value, indent=None)
               for kind, value in inputs.escaped_texts(settings.scale).items()}

    rows = text_rows(settings, serializer, values) + from_json_rows(settings, serializer, escaped)
    rows += record_rows(settings, serializer, records, canonical)
    rows += busy_thread_rows(settings, serializer, records[0]) + small_token_rows(settings, serializer)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "records.pickle"), "wb") as file:
            pickle.dump(records, file)
        rows += encrypted_rows(settings, serializer, records, folder, child_env)
        rows += registry_rows(settings) + lattice_rows(settings)
        binary_read = binary_values(settings)
        binary = binary_inputs(serializer, binary_read)
        rows += binary_rows(settings, serializer, records, serializer.to_binary(records), canonical, binary_read,
                            binary)
        rows += memory_rows(settings, folder, child_env)
    rows += idle_memory_rows(settings, child_env)

    jobs = {str(n): row.peer_job for n, row in enumerate(rows) if row.peer_job}
    answers, notes = peers.run(jobs, peer_inputs(serializer, values, records, canonical, escaped, binary),
                               settings.rounds, settings.min_seconds)
    for n, answer in answers.items():
        rows[int(n)].peer = peer_text(rows[int(n)], answer)
        if rows[int(n)].against_peer:
            set_peer_baseline(rows[int(n)], answer)

    pinned = pinned_cpus()
    print(f"Speed table{' (--quick: small inputs, few rounds)' if settings.quick else ''}: "
          f"Python {sys.version.split()[0]}, best of {settings.rounds} rounds of >= {settings.min_seconds:g} s, "
          f"{'pinned to CPUs ' + pinned + ' with taskset' if pinned else 'not pinned'}")
    print(render(rows))
    print("ratio: for a ≥ target, baseline time / ours (higher is better); for a ≤ target, ours / baseline"
          " (lower is better); memory rows: ours / host; a baseline marked (peer) is the peer's time.")
    print("peer: the same input timed in another interpreter, so only a rough guide; stretch goal:"
          " within 1.5× of orjson on strings and floats. orjson and msgpack write the tags through a"
          " hook and read without one.")
    for note in notes:
        print(f"note: {note}")


if __name__ == "__main__":
    main(sys.argv[1:])
