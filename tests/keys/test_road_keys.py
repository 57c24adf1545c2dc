"""The keys step of the example road, run with a stand-in for the lattice
module so that it is checked on its own."""
import base64
import contextlib
import hashlib
import importlib.util
import io
import json
import os
import sys
import types
import unittest
from pathlib import Path
from unittest import mock

import keys

EXAMPLE = Path(os.environ.get("KS_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "examples" / "road_keys.py"


class StandInSigner:
    """What the road needs of a lattice signer."""

    algorithm = "ML-DSA-65"

    def __init__(self, seed):
        self._public = hashlib.sha512(seed).digest() * 30
        self.key_id = "ks-lattice-" + hashlib.sha256(seed).hexdigest()[:16]

    @classmethod
    def generate(cls):
        return cls(b"successor")

    def export_keypair(self):
        public = self._public
        return types.SimpleNamespace(public_key_b64=lambda: base64.b64encode(public).decode("ascii"))


class RoadKeysTest(unittest.TestCase):
    def test_register_rotate_export(self):
        found = importlib.util.spec_from_file_location("road_keys", EXAMPLE)
        road = importlib.util.module_from_spec(found)
        found.loader.exec_module(road)
        stand_in = types.ModuleType("lattice")
        stand_in.LatticeSigner = StandInSigner
        signer = StandInSigner(b"first")
        state = {"signer": signer}
        with mock.patch.dict(sys.modules, {"lattice": stand_in}), contextlib.redirect_stdout(io.StringIO()) as out:
            road.run(state)

        registry, current = state["registry"], state["signing_key"]
        first, second = registry.list_keys()
        self.assertEqual(first.kid, signer.key_id)
        self.assertEqual(base64.b64decode(first.public_key), signer._public)
        self.assertIs(first.status, keys.KeyStatus.ROTATED)
        self.assertIs(current, second)
        self.assertEqual(current.kid, StandInSigner.generate().key_id)
        self.assertIs(current.algorithm, keys.KeyAlgorithm.LATTICE_65)
        self.assertTrue(current.is_valid_for_signing)

        saved = json.loads(registry._storage_path.read_text())
        self.assertEqual([k["status"] for k in saved["keys"]], ["rotated", "active"])
        self.assertIn(current.kid, out.getvalue())
        self.assertIn("kty=PQC", out.getvalue())
        folder = Path(state["registry_folder"].name)
        state["registry_folder"].cleanup()
        self.assertFalse(folder.exists())


if __name__ == "__main__":
    unittest.main()
