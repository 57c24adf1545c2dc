"""Memory a thread keeps once it has written one large text and gone idle,
measured in a fresh child process.

The child makes its records, writes a few of them once, notes its resident
size, then starts the threads: each writes the whole list once, drops the
text and waits. Once all of them wait, the child reads its resident size
again; the growth over the number of threads is what each one keeps, the
allocator's memory for it (glibc gives each thread an arena of its own)
together with anything the writer keeps between calls.

Run as a script, it is that child: idle_memory.py CALL THREADS RECORDS."""
import json
import os
import subprocess
import sys
import threading


def _records(count):
    return [{"id": i, "name": f"record {i}", "score": i * 0.37, "tags": ["audit", "eu"], "active": i % 3 == 0}
            for i in range(count)]


def _calls():
    import serialization
    serializer = serialization.ArtifactSerializer()
    return {"to_json": lambda value: serializer.to_json(value, indent=None),
            "json.dumps": lambda value: json.dumps(value, sort_keys=True)}


def _resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _child(call_name, threads, count):
    call = _calls()[call_name]
    records = _records(count)
    call(records[:10])
    before = _resident_bytes()
    written = threading.Barrier(threads + 1)
    leave = threading.Event()
    lengths = []

    def write_once_then_wait():
        lengths.append(len(call(records)))
        written.wait()
        leave.wait()

    workers = [threading.Thread(target=write_once_then_wait) for _ in range(threads)]
    for worker in workers:
        worker.start()
    written.wait()
    kept = _resident_bytes() - before
    leave.set()
    for worker in workers:
        worker.join()
    print(json.dumps({"per_thread": kept / threads, "text": lengths[0]}))


def measure(call_name, threads, count, env=None):
    """(bytes kept per idle thread, length of each thread's text) for
    `call_name` ("to_json" or "json.dumps") in a fresh child process."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), call_name, str(threads), str(count)],
                          env=env, capture_output=True, text=True, check=True)
    figures = json.loads(done.stdout)
    return figures["per_thread"], figures["text"]


if __name__ == "__main__":
    _child(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
