"""Peer libraries the host lacks (orjson, cryptography's Fernet, msgpack),
timed on the same inputs in another interpreter: pyenv's python3.11, else
Debian's python3. Their figures compare across interpreters, and say so."""
import glob
import json
import os
import pickle
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY_OF_CALL = {
    "orjson.dumps": "orjson",
    "orjson.loads": "orjson",
    "Fernet.encrypt": "cryptography",
    "msgpack.packb": "msgpack",
    "msgpack.unpackb": "msgpack",
    # Timed where msgpack is, to weigh that interpreter against the host.
    "pickle.loads": "msgpack",
}
PROBE = r'''
import importlib.metadata, json, platform
found = {}
for name in ("orjson", "cryptography", "msgpack"):
    try:
        __import__(name)
        found[name] = importlib.metadata.version(name)
    except Exception:
        pass
print(json.dumps({"python": platform.python_version(), "libraries": found}))
'''


def _version_key(path):
    return [int(part) for part in re.findall(r"\d+", os.path.basename(os.path.dirname(os.path.dirname(path))))]


def candidates():
    """pyenv's 3.11 interpreters, newest first, then Debian's python3."""
    roots = [os.environ.get("PYENV_ROOT"), os.path.expanduser("~/.pyenv")]
    found = []
    for root in filter(None, roots):
        found += sorted(glob.glob(os.path.join(root, "versions", "3.11*", "bin", "python3.11")),
                        key=_version_key, reverse=True)
    found.append("/usr/bin/python3")
    return list(dict.fromkeys(path for path in found if os.access(path, os.X_OK)))


def find():
    """{library: (interpreter path, label)} for each peer library found."""
    chosen = {}
    for python in candidates():
        try:
            done = subprocess.run([python, "-c", PROBE], capture_output=True, text=True, timeout=60)
            probe = json.loads(done.stdout)
        except (OSError, subprocess.TimeoutExpired, ValueError):
            continue
        where = "Debian" if python.startswith("/usr/") else "pyenv"
        for library, version in probe["libraries"].items():
            chosen.setdefault(library, (python, f"{library} {version}, {where} Python {probe['python']}"))
    return chosen


def run(jobs, inputs, rounds, min_seconds):
    """Times `jobs` ({id: {"call": ..., ...}}) where their libraries are.
    Returns ({id: {"seconds", "check", "label"}}, notes on what is missing)."""
    found = find()
    results, notes = {}, []
    by_python = {}
    for job_id, job in jobs.items():
        library = LIBRARY_OF_CALL[job["call"]]
        if library not in found:
            notes.append(f"{library} not found in pyenv's python3.11 nor Debian's python3: its cells are empty")
            continue
        python, label = found[library]
        by_python.setdefault(python, {})[job_id] = job
        results[job_id] = {"label": label}
    for python, its_jobs in by_python.items():
        with tempfile.TemporaryDirectory() as folder:
            order = os.path.join(folder, "jobs.pickle")
            with open(order, "wb") as file:
                pickle.dump({"jobs": its_jobs, "inputs": inputs, "rounds": rounds, "min_seconds": min_seconds},
                            file, protocol=4)
            done = subprocess.run([python, os.path.join(HERE, "peer_jobs.py"), order],
                                  capture_output=True, text=True)
        if done.returncode != 0:
            last = (done.stderr.strip().splitlines() or ["no message"])[-1]
            notes.append(f"the run under {python} failed: {last}")
            for job_id in its_jobs:
                results.pop(job_id)
            continue
        for job_id, answer in json.loads(done.stdout).items():
            results[job_id].update(answer)
    return results, list(dict.fromkeys(notes))
