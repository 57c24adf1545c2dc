"""Helpers shared by the lattice suites."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

import lattice

LEVELS = (44, 65, 87)
MECHANISMS = {44: "Dilithium2", 65: "Dilithium3", 87: "Dilithium5"}
SIZES = {44: (1312, 2560, 2420), 65: (1952, 4032, 3309), 87: (2592, 4896, 4627)}  # pk, sk, sig

SOURCE_DIR = os.environ.get("KS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def module_file():
    return lattice.__file__


def build_dir():
    return os.path.dirname(os.path.dirname(module_file()))


def run_isolated(module_folder_files, code):
    """Copies the given files into a fresh folder and runs `code` in a new
    interpreter whose only module path is that folder."""
    with tempfile.TemporaryDirectory() as folder:
        for source, name in module_folder_files:
            shutil.copy(source, os.path.join(folder, name))
        env = dict(os.environ, PYTHONPATH=folder)
        return subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            cwd=folder, env=env, capture_output=True, text=True, timeout=120,
        )


def flip(data, index=0):
    changed = bytearray(data)
    changed[index] ^= 0x01
    return bytes(changed)
