"""Callers that misuse the module: wrong arguments, objects made without
their constructor."""
import unittest

import keys
from keys import KeyRegistry, SigningKey
from keys_fixtures import make_key

SECRET = "s3cr3t-argument-value"


class ArgumentErrorTest(unittest.TestCase):
    def test_refused_arguments_are_not_repeated(self):
        registry = KeyRegistry()
        key = make_key("k")
        calls = {
            "generate_key_id, extra positional": lambda: keys.generate_key_id("ks", SECRET),
            "generate_key_id, unknown keyword": lambda: keys.generate_key_id(prefix="ks", password=SECRET),
            "generate_key_id, keyword only": lambda: keys.generate_key_id(password=SECRET),
            "KeyRegistry": lambda: KeyRegistry(None, SECRET),
            "add_key": lambda: registry.add_key(key, password=SECRET),
            "revoke_key": lambda: registry.revoke_key("k", "why", SECRET),
            "list_keys": lambda: registry.list_keys(password=SECRET),
            "from_dict": lambda: SigningKey.from_dict({}, SECRET),
            "to_dict": lambda: key.to_dict(SECRET),
        }
        for name, call in calls.items():
            with self.subTest(name), self.assertRaises(TypeError) as caught:
                call()
            self.assertNotIn(SECRET, str(caught.exception))
            self.assertNotIn("Invoked with", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
