"""Times the speed table's peer cells inside another interpreter.

Run as `python peer_jobs.py <jobs.pickle>` by peers.py: the pickle holds the
inputs, the jobs and the timing settings; the answer, printed as JSON, is
{job id: {"seconds": ..., "check": what a cross-check found, or null}}. Standard library
only, apart from the peer libraries themselves."""
import base64
import datetime
import json
import pickle
import sys

from timing import best_of


def tag(value):
    """The serializer's tags for the values these libraries leave to a hook."""
    if isinstance(value, datetime.datetime):
        return {"$datetime": value.isoformat()}
    if isinstance(value, bytes):
        return {"$bytes": base64.b64encode(value).decode("ascii")}
    raise TypeError(f"no tag for {type(value).__name__}")


def orjson_dumps(inputs, job):
    import orjson
    option = orjson.OPT_PASSTHROUGH_DATETIME
    if job.get("sort_keys"):
        option |= orjson.OPT_SORT_KEYS
    if job.get("indent"):
        option |= orjson.OPT_INDENT_2
    value = inputs[job["input"]]
    return lambda: orjson.dumps(value, default=tag, option=option), None


def orjson_loads(inputs, job):
    import orjson
    text = inputs[job["input"]]
    return lambda: orjson.loads(text), None


def fernet_encrypt(inputs, job):
    """Encrypts the same canonical text into the same form as ours (the
    Fernet token, base64url-encoded once more); the check is that Fernet
    opens our token."""
    from cryptography.fernet import Fernet
    fernet = Fernet(inputs[job["key"]])
    data = inputs[job["input"]].encode("ascii")
    try:
        opens = fernet.decrypt(base64.urlsafe_b64decode(inputs[job["ours"]])) == data
    except Exception:  # InvalidToken, or a token that is not base64 at all
        opens = False
    check = "opens our token" if opens else "DOES NOT open our token"
    return lambda: base64.urlsafe_b64encode(fernet.encrypt(data)), check


def msgpack_packb(inputs, job):
    """The check is that msgpack writes the very bytes we write."""
    import msgpack
    value = inputs[job["input"]]
    same = msgpack.packb(value, default=tag) == inputs[job["ours"]]
    check = "same bytes as ours" if same else "OTHER bytes than ours"
    return lambda: msgpack.packb(value, default=tag), check


def msgpack_unpackb(inputs, job):
    import msgpack
    data = inputs[job["input"]]
    return lambda: msgpack.unpackb(data), None


def pickle_loads(inputs, job):
    """The host's own C unpickler, run in both interpreters on the same
    bytes: how fast each makes and frees the same objects."""
    data = inputs[job["input"]]
    return lambda: pickle.loads(data), None


JOBS = {
    "orjson.dumps": orjson_dumps,
    "orjson.loads": orjson_loads,
    "Fernet.encrypt": fernet_encrypt,
    "msgpack.packb": msgpack_packb,
    "msgpack.unpackb": msgpack_unpackb,
    "pickle.loads": pickle_loads,
}


def main(path):
    with open(path, "rb") as file:
        order = pickle.load(file)
    answers = {}
    for job_id, job in order["jobs"].items():
        fn, check = JOBS[job["call"]](order["inputs"], job)
        (seconds,) = best_of([fn], order["rounds"], order["min_seconds"])
        answers[job_id] = {"seconds": seconds, "check": check}
    print(json.dumps(answers))


if __name__ == "__main__":
    main(sys.argv[1])
