"""Reads the conformance vectors kept in tests/vectors/."""
import json
import os

VECTORS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vectors")


def load_vectors(*parts):
    """The parsed JSON of tests/vectors/<parts>. The files ship with the
    source tree, so a missing one is a fault of the tree: it fails the
    calling test rather than skipping it."""
    path = os.path.join(VECTORS_DIR, *parts)
    if not os.path.isfile(path):
        raise AssertionError(f"vector file missing: {path}")
    with open(path, encoding="utf-8") as f:
        return json.load(f)
