"""Small helpers shared by the keys test suites."""
import datetime as dt
import shutil
import tempfile
import unittest
from pathlib import Path

import keys

UTC = dt.timezone.utc


def make_key(kid, algorithm=keys.KeyAlgorithm.LATTICE_65, **fields):
    return keys.SigningKey(kid, algorithm, f"pk-{kid}", **fields)


class ClockPinned(dt.datetime):
    """A timestamp that compares with the clock reading `now` as if it were
    the instant now + delta, and records every reading it was compared with.

    `now > expiry` reaches the reflected __lt__ of this subclass first, so a
    test can place an expiry exactly at, or just before, the registry's own
    clock reading."""

    def __new__(cls, delta, seen):
        self = super().__new__(cls, 2000, 1, 1, tzinfo=UTC)
        self.delta, self.seen = delta, seen
        return self

    def _at(self, other):
        self.seen.append(other)
        return other + self.delta

    def __lt__(self, other):
        return self._at(other) < other

    def __le__(self, other):
        return self._at(other) <= other

    def __gt__(self, other):
        return self._at(other) > other

    def __ge__(self, other):
        return self._at(other) >= other

    __hash__ = dt.datetime.__hash__


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="ks-keys-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
