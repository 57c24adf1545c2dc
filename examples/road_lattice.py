"""ML-DSA-65: make a signer, sign, verify from the base64 public key."""
import lattice


def run(state):
    signer = lattice.LatticeSigner.generate(lattice.LatticeLevel.LEVEL_65)
    keypair = signer.export_keypair()
    print(f"signer {signer.key_id} ({signer.algorithm}), public key {len(keypair.public_key)} bytes")

    message = b"pay 10 to alice"
    signature_b64 = signer.sign_b64(message)
    print(f"signature: {signature_b64[:32]}... ({len(signature_b64)} characters)")

    verifier = lattice.LatticeVerifier.from_b64(keypair.public_key_b64(), lattice.LatticeLevel.LEVEL_65)
    print("verifies:", verifier.verify_b64(message, signature_b64))
    print("changed message verifies:", verifier.verify_b64(b"pay 99 to alice", signature_b64))

    state["signer"] = signer
    state["keypair"] = keypair
