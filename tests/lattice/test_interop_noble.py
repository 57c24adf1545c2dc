"""The ML-DSA layer against an independent implementation (@noble/post-quantum
under node): signatures verify both ways and derived public keys match."""
import json
import os
import shutil
import subprocess
import unittest

from lattice import LatticeSigner, LatticeVerifier
from support import LEVELS, SOURCE_DIR, flip

NOBLE_ROOT = os.path.join(os.environ.get("KS_THIRD_PARTY", os.path.join(SOURCE_DIR, "third_party")), "noble")


class NoblePeer:
    def __init__(self):
        self.process = subprocess.Popen(
            ["node", os.path.join(os.path.dirname(__file__), "noble_peer.mjs"), NOBLE_ROOT],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the node peer stopped")
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


@unittest.skipUnless(shutil.which("node"), "node is not installed")
@unittest.skipUnless(os.path.isdir(os.path.join(NOBLE_ROOT, "node_modules", "@noble", "post-quantum")),
                     "@noble/post-quantum is not installed (scripts/setup.sh --with-test-peers installs it)")
class NobleInteropTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.peer = NoblePeer()

    @classmethod
    def tearDownClass(cls):
        cls.peer.close()

    def test_their_keys_and_signatures_with_our_signer_and_verifier(self):
        for level in LEVELS:
            keys = self.peer.ask(op="keygen", level=level)
            public_key, secret_key = bytes.fromhex(keys["public_key"]), bytes.fromhex(keys["secret_key"])
            signer = LatticeSigner(secret_key, level)
            self.assertEqual(signer.public_key, public_key, f"derived public key at level {level}")

            message = b"signed by the peer at level %d" % level
            theirs = bytes.fromhex(self.peer.ask(op="sign", level=level, message=message.hex(),
                                                 secret_key=keys["secret_key"])["signature"])
            verifier = LatticeVerifier(public_key, level)
            self.assertTrue(verifier.verify(message, theirs))
            self.assertFalse(verifier.verify(message, flip(theirs, 7)))

    def test_our_signatures_verify_with_their_verifier(self):
        for level in LEVELS:
            signer = LatticeSigner.generate(level)
            for message in (b"", b"signed here", os.urandom(3000)):
                signature = signer.sign(message)
                ask = dict(op="verify", level=level, public_key=signer.public_key.hex(), message=message.hex())
                self.assertTrue(self.peer.ask(signature=signature.hex(), **ask)["valid"])
                self.assertFalse(self.peer.ask(signature=flip(signature, 11).hex(), **ask)["valid"])


if __name__ == "__main__":
    unittest.main()
