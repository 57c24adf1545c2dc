"""Record types and helpers shared by the serialization suites.

The records stand in for the registry's SigningKey (a record that offers
to_dict/from_dict) and the lattice key pair (a plain record with byte
strings); the serialization module never imports either module.
"""
import dataclasses
import enum
import os
import subprocess
import sys
import threading
import unittest
from datetime import datetime, timedelta, timezone
from typing import Any, Optional


class Status(str, enum.Enum):
    ACTIVE = "active"
    ROTATED = "rotated"


class Level(enum.IntEnum):
    LEVEL_44 = 44
    LEVEL_65 = 65


class Color(enum.Enum):
    RED = (255, 0, 0)


@dataclasses.dataclass
class KeyPair:
    public_key: bytes
    private_key: bytes
    level: int = 65


@dataclasses.dataclass
class KeyRecord:
    kid: str
    status: Status
    created_at: datetime
    metadata: dict = dataclasses.field(default_factory=dict)
    rotated_at: Optional[datetime] = None

    def to_dict(self):
        return {
            "kid": self.kid,
            "status": self.status.value,
            "created_at": self.created_at.isoformat(),
            "metadata": self.metadata,
            "rotated_at": self.rotated_at.isoformat() if self.rotated_at else None,
        }

    @classmethod
    def from_dict(cls, data):
        return cls(
            kid=data["kid"],
            status=Status(data["status"]),
            created_at=datetime.fromisoformat(data["created_at"]),
            metadata=data["metadata"],
            rotated_at=datetime.fromisoformat(data["rotated_at"]) if data["rotated_at"] else None,
        )


@dataclasses.dataclass
class Holder:
    """A record with a field named `value`: the write hook takes that field."""
    value: Any


class WithValue:
    def __init__(self, value):
        self.value = value


class WithToDict:
    def __init__(self, mapping):
        self.mapping = mapping

    def to_dict(self):
        return self.mapping


class Both(WithToDict):
    value = "the value"


class TakesDict:
    """A target type with from_dict only."""
    @classmethod
    def from_dict(cls, data):
        return ("from_dict", data)


class RaisesImportOnce:
    """to_dict raises ImportError on its first call only, and counts calls."""
    def __init__(self, mapping, failures=1, error=ImportError):
        self.mapping = mapping
        self.failures = failures
        self.error = error
        self.calls = 0

    def to_dict(self):
        self.calls += 1
        if self.calls <= self.failures:
            raise self.error("optional dependency missing")
        return self.mapping


def key_record():
    return KeyRecord(
        kid="ks-202401-0011223344556677",
        status=Status.ACTIVE,
        created_at=datetime(2024, 1, 2, 3, 4, 5, tzinfo=timezone.utc),
        metadata={"owner": "ops", "tags": ["a", "b"]},
    )


ODD_ZONE = timezone(timedelta(hours=-3, minutes=-17, seconds=-9, microseconds=-250))

ZONES = [
    None, timezone.utc, timezone(timedelta(0)), timezone(timedelta(0), "Z"), timezone(timedelta(hours=5, minutes=30)),
    timezone(-timedelta(hours=11, minutes=59, seconds=7)), timezone(timedelta(seconds=1)),
    timezone(timedelta(microseconds=-1)), timezone(timedelta(hours=23, minutes=59, seconds=59, microseconds=999999)),
    timezone(-timedelta(hours=23, minutes=59)), ODD_ZONE,
]
# Exact timestamps of every shape: naive and in fixed zones, fractions and
# offsets with seconds and microseconds, the ends of the calendar, fold.
TIMESTAMP_SHAPES = (
    [datetime(2024, 2, 29, 23, 59, 58, micro, tzinfo=zone) for zone in ZONES for micro in (0, 600, 999999)]
    + [datetime.min, datetime.max, datetime.min.replace(tzinfo=ZONES[-2]), datetime.max.replace(tzinfo=ZONES[-3]),
       datetime(2024, 11, 3, 1, 30, fold=1), datetime(2024, 11, 3, 1, 30, fold=1, tzinfo=ZONES[4]),
       datetime(1, 1, 1, tzinfo=timezone.utc), datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=timezone.utc)]
)


def python311():
    """Path of pyenv's python3.11 with the cryptography package, or None."""
    import glob
    for path in sorted(glob.glob("/root/.pyenv/versions/3.11.*/bin/python3.11")):
        probe = subprocess.run([path, "-c", "import cryptography.fernet"], capture_output=True)
        if probe.returncode == 0:
            return path
    return None


def fernet_tool():
    """Path of this build's test-only fernet_tool, or None."""
    explicit = os.environ.get("KS_FERNET_TOOL")
    if explicit:
        return explicit
    build_python = os.environ.get("KS_BUILD_PYTHON_DIR")
    if build_python:
        path = os.path.join(build_python, "..", "tests", "serialization", "fernet_tool")
        if os.path.exists(path):
            return path
    return None


def tool_or_skip(finder, reason):
    """The path `finder` answers, or skips the calling test class with `reason`."""
    path = finder()
    if path is None:
        raise unittest.SkipTest(reason)
    return path


def debian_msgpack_python():
    """Debian's python3 when it has python3-msgpack, or None."""
    path = "/usr/bin/python3"
    if not os.path.exists(path):
        return None
    probe = subprocess.run([path, "-c", "import msgpack"], capture_output=True)
    return path if probe.returncode == 0 else None


def run_threads(work, count, switch_interval=1e-6):
    """Runs work(0) to work(count - 1) on threads of their own and waits for
    them all, with the host switching threads every `switch_interval` seconds
    meanwhile (or at its usual pace when None)."""
    interval = sys.getswitchinterval()
    if switch_interval is not None:
        sys.setswitchinterval(switch_interval)
    try:
        threads = [threading.Thread(target=work, args=(n,)) for n in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
