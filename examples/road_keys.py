"""Main road, keys step: keep the lattice signer's public key in a key
registry file, rotate to a new lattice key and export the JWKS-like document.

Takes state["signer"] (a lattice.LatticeSigner); leaves state["registry"]
(the keys.KeyRegistry) and state["signing_key"] (the keys.SigningKey now in
use) for the serializer step."""
import tempfile
from pathlib import Path

import keys


def signing_key_of(signer):
    """The registry record of a lattice signer: its public key as base64 text
    under its key_id."""
    return keys.SigningKey(
        kid=signer.key_id,
        algorithm=keys.KeyAlgorithm(signer.algorithm),
        public_key=signer.export_keypair().public_key_b64(),
        metadata={"source": "lattice"},
    )


def run(state):
    import lattice  # the example joins the modules; the modules never import each other

    signer = state["signer"]
    # The folder goes away when the road ends.
    state["registry_folder"] = folder = tempfile.TemporaryDirectory(prefix="kestovar-road-")
    path = Path(folder.name) / "registry.json"
    registry = keys.KeyRegistry(path)
    first = signing_key_of(signer)
    registry.add_key(first)
    print(f"registered {first.kid} ({first.algorithm.value}) in {path}")

    successor = lattice.LatticeSigner.generate()
    registry.rotate_key(first.kid, signing_key_of(successor))
    active = registry.get_active_key(successor.algorithm)
    print(f"rotated {first.kid} -> {active.kid}; old key is now {first.status.value}")

    jwks = registry.export_jwks()
    for entry in jwks["keys"]:
        print(f"  jwks: {entry['kid']} kty={entry['kty']} status={entry['status']} x={entry['x'][:16]}...")
    print(f"  generated_at {jwks['generated_at']}; file has {len(path.read_text().splitlines())} lines")

    state["registry"] = registry
    state["signing_key"] = active
