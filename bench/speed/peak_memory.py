"""Peak memory of one call, measured in a fresh child process.

The child loads its input, makes one small call of the same kind, notes its
resident size, resets the kernel's high-water mark (falling back to the mark
as it stands when the kernel refuses), makes the one call and reads the mark
again: the difference is what the call needed at its peak, the result
included. Blocks from 128 KiB up are
mapped fresh and unmapped on free in the child, so memory freed while loading
cannot hide what the call takes."""
import json
import os
import pickle
import subprocess
import sys

KEY = b"speed table key"
# Warms up what a first call sets up once (tags, decoders), so that it is
# not counted as the call's own memory.
WARM_UP_TEXT = '[{"$datetime": "2024-01-02T03:04:05+00:00"}, {"$bytes": "AAE="}, 1.5, "x", {"k": null}]'


def _status(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(f"no {field} in /proc/self/status")


def _reset_high_water_mark():
    try:
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")
        return True
    except OSError:
        return False


def _calls():
    import serialization
    from serialization import ArtifactDecoder, ArtifactEncoder
    serializer = serialization.ArtifactSerializer(encryption_key=KEY)
    return {
        "to_json": lambda value: serializer.to_json(value, indent=None),
        "json.dumps": lambda value: json.dumps(value, cls=ArtifactEncoder, sort_keys=True),
        "from_json": serializer.from_json,
        "json.loads": lambda text: json.loads(text, cls=ArtifactDecoder),
        "to_encrypted": serializer.to_encrypted,
    }


def _child(call_name, path):
    call = _calls()[call_name]
    if path.endswith(".pickle"):
        with open(path, "rb") as file:
            value = pickle.load(file)
        call(value[:1])
    else:
        with open(path, encoding="ascii") as file:
            value = file.read()
        call(WARM_UP_TEXT)
    before = _status("VmRSS")
    if not _reset_high_water_mark():
        before = _status("VmHWM")
    result = call(value)
    peak = _status("VmHWM")
    print(json.dumps({"bytes": peak - before, "output": len(result)}))


def measure(call_name, path, env):
    """(bytes at peak, length of the result) of calls[call_name] on the input
    saved at `path` (a .pickle value or a text file)."""
    env = dict(env, MALLOC_MMAP_THRESHOLD_="131072")
    done = subprocess.run([sys.executable, os.path.abspath(__file__), call_name, path],
                          env=env, capture_output=True, text=True, check=True)
    figures = json.loads(done.stdout)
    return figures["bytes"], figures["output"]


if __name__ == "__main__":
    _child(*sys.argv[1:])
