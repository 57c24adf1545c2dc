"""The module's callables as introspection sees them: every public one has a
signature, and the parameter names that callers pass by keyword are the
documented ones."""
import pydoc
import unittest

import keys
from common.public_callables import assert_signatures
from keys import KeyRegistry, SigningKey


class SignatureTest(unittest.TestCase):
    def test_every_public_callable_has_its_documented_signature(self):
        cases = [
            (KeyRegistry, "(storage_path=None)"),
            (KeyRegistry.add_key, "(self, key)"),
            (KeyRegistry.get_key, "(self, kid)"),
            (KeyRegistry.get_active_key, "(self, algorithm)"),
            (KeyRegistry.get_verification_key, "(self, kid)"),
            (KeyRegistry.rotate_key, "(self, old_kid, new_key)"),
            (KeyRegistry.revoke_key, "(self, kid, reason='compromised')"),
            (KeyRegistry.list_keys, "(self, status=None, algorithm=None)"),
            (KeyRegistry.cleanup_expired, "(self)"),
            (KeyRegistry.export_jwks, "(self)"),
            (KeyRegistry._save, "(self)"),
            (KeyRegistry._load, "(self)"),
            (SigningKey.from_dict, "(data)"),
            (SigningKey.to_dict, "(self)"),
            (SigningKey.__post_init__, "(self)"),
            (SigningKey.is_valid_for_signing.fget, "(self)"),
            (SigningKey.is_valid_for_verification.fget, "(self)"),
            (keys.generate_key_id, "(prefix='ks')"),
        ]
        # The walker reaches the native kinds: __init__, methods, class
        # methods, property getters and module functions.
        must_find = ("KeyRegistry.__init__", "KeyRegistry.revoke_key", "SigningKey.from_dict",
                     "SigningKey.is_valid_for_signing", "generate_key_id")
        assert_signatures(self, keys, must_find, cases)

    def test_help_shows_the_constructor_by_its_own_name(self):
        text = pydoc.render_doc(KeyRegistry, renderer=pydoc.plaintext)
        self.assertIn("__init__(self, storage_path=None)", text)
        self.assertIn("revoke_key(self, kid, reason='compromised')", text)
        self.assertNotIn("init(...)", text)


if __name__ == "__main__":
    unittest.main()
