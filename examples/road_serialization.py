"""Records on the wire: compact text, MessagePack bytes, an encrypted token, a checksum."""
import os

import serialization


def run(state):
    serializer = serialization.ArtifactSerializer(encryption_key=os.urandom(32))

    signing_key = state.get("signing_key")
    if signing_key is not None:
        compact = serializer.to_compact(signing_key)
        print(f"signing key {signing_key.kid}: compact form of {len(compact)} characters")
        print("  compact form rebuilds the key:", serializer.from_compact(compact, type(signing_key)) == signing_key)
        binary = serializer.to_binary(signing_key)
        print(f"  binary form of {len(binary)} bytes rebuilds the key:",
              serializer.from_binary(binary, type(signing_key)) == signing_key)
        token = serializer.to_encrypted(signing_key)
        print(f"  encrypted form of {len(token)} characters rebuilds the key:",
              serializer.from_encrypted(token, type(signing_key)) == signing_key)
        print("  checksum (sha256):", serializer.compute_checksum(signing_key))

    keypair = state["keypair"]
    compact = serializer.to_compact(keypair)
    print(f"key pair {keypair.key_id}: compact form of {len(compact)} characters")
    fields = serializer.from_compact(compact)
    print("  comes back as a map with the public key restored:", fields["public_key"] == keypair.public_key)
    binary = serializer.to_binary(keypair)
    print(f"  binary form of {len(binary)} bytes keeps the private key:",
          serializer.from_binary(binary)["private_key"] == keypair.private_key)
    token = serializer.to_encrypted(keypair)
    print(f"  encrypted form of {len(token)} characters keeps the level:",
          serializer.from_encrypted(token)["level"] == int(keypair.level))
    print("  checksum (sha512):", serializer.compute_checksum(keypair, "sha512")[:32] + "...")
