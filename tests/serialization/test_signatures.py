"""Every public callable of the module has a signature that the host reads,
and a refused call names the callable and never a value passed to it."""
import unittest

import serialization
from common.public_callables import assert_signatures
from serialization import ArtifactDecoder, ArtifactEncoder, ArtifactSerializer

SECRET = "pw-4f1c9a7e-do-not-log"


class SignatureTest(unittest.TestCase):
    def test_every_public_callable_has_its_signature(self):
        cases = [
            (ArtifactSerializer, "(encryption_key=None)"),
            (ArtifactSerializer.to_json, "(self, artifact, indent=2, sort_keys=True)"),
            (ArtifactSerializer.from_compact, "(self, compact, cls=None)"),
            (ArtifactSerializer.compute_checksum, "(self, artifact, algorithm='sha256')"),
            (ArtifactDecoder.__init__, "(self, /, *args, **kwargs)"),
            (ArtifactEncoder.default, "(self, obj)"),
            (serialization.to_json, "(artifact, **kwargs)"),
            (serialization.from_json, "(json_str, cls=None)"),
        ]
        assert_signatures(self, serialization, ("ArtifactSerializer.compute_checksum",), cases)


class ArgumentErrorTest(unittest.TestCase):
    def test_refusals_name_the_callable_and_hide_the_values(self):
        serializer = ArtifactSerializer(b"key")
        calls = [
            ("ArtifactSerializer.__init__", lambda: ArtifactSerializer(SECRET, SECRET)),
            ("ArtifactSerializer.__init__", lambda: ArtifactSerializer(password=SECRET)),
            ("ArtifactSerializer.to_json", lambda: serializer.to_json({}, 2, True, SECRET)),
            ("ArtifactSerializer.from_json", lambda: serializer.from_json(password=SECRET)),
            ("ArtifactSerializer.to_compact", lambda: serializer.to_compact(SECRET, SECRET)),
            ("ArtifactSerializer.from_compact", lambda: serializer.from_compact("e30", None, SECRET)),
            ("ArtifactSerializer.to_binary", lambda: serializer.to_binary(artifact=SECRET, extra=SECRET)),
            ("ArtifactSerializer.from_binary", lambda: serializer.from_binary(b"\x80", data=SECRET)),
            ("ArtifactSerializer.to_encrypted", lambda: serializer.to_encrypted()),
            ("ArtifactSerializer.from_encrypted", lambda: serializer.from_encrypted(SECRET, None, SECRET)),
            ("ArtifactSerializer.compute_checksum", lambda: serializer.compute_checksum({}, "sha256", SECRET)),
            ("ArtifactEncoder.default", lambda: ArtifactEncoder().default(SECRET, SECRET)),
            ("ArtifactDecoder._object_hook", lambda: ArtifactDecoder()._object_hook({}, hook=SECRET)),
            ("to_json", lambda: serialization.to_json(password=SECRET)),
            ("to_json", lambda: serialization.to_json({}, SECRET)),
            ("from_json", lambda: serialization.from_json("{}", None, SECRET)),
            ("from_json", lambda: serialization.from_json(json_str="{}", password=SECRET)),
            ("to_compact", lambda: serialization.to_compact(SECRET, SECRET)),
            ("to_compact", lambda: serialization.to_compact(artifact={}, password=SECRET)),
            ("from_compact", lambda: serialization.from_compact(password=SECRET)),
            ("from_compact", lambda: serialization.from_compact("e30", None, SECRET)),
        ]
        for name, call in calls:
            with self.subTest(name=name), self.assertRaises(TypeError) as caught:
                call()
            message = str(caught.exception)
            self.assertTrue(message.startswith(name + "() "), message)
            self.assertNotIn(SECRET, message)
        self.assertEqual(serialization.to_json.__module__, "serialization")


if __name__ == "__main__":
    unittest.main()
