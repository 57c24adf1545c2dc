"""Callers that misuse the module: wrong arguments, objects made without
their constructor."""
import json
import os
import subprocess
import sys
import textwrap
import unittest

import keys
from keys import KeyRegistry, SigningKey
from keys_fixtures import make_key

SECRET = "s3cr3t-argument-value"


class ArgumentErrorTest(unittest.TestCase):
    def test_refused_arguments_are_not_repeated(self):
        registry = KeyRegistry()
        key = make_key("k")
        # (the callable the error names, the refused call)
        calls = [
            ("generate_key_id", lambda: keys.generate_key_id("ks", SECRET)),
            ("generate_key_id", lambda: keys.generate_key_id(prefix="ks", password=SECRET)),
            ("generate_key_id", lambda: keys.generate_key_id(password=SECRET)),
            ("KeyRegistry.__init__", lambda: KeyRegistry(None, SECRET)),
            ("KeyRegistry.__init__", lambda: KeyRegistry(SECRET, storage_path=SECRET)),
            ("KeyRegistry.add_key", lambda: registry.add_key(key, password=SECRET)),
            ("KeyRegistry.add_key", lambda: registry.add_key()),
            ("KeyRegistry.get_key", lambda: registry.get_key("k", SECRET)),
            ("KeyRegistry.get_active_key", lambda: registry.get_active_key(SECRET, SECRET)),
            ("KeyRegistry.get_verification_key", lambda: registry.get_verification_key(kid="k", key=SECRET)),
            ("KeyRegistry.rotate_key", lambda: registry.rotate_key(SECRET)),
            ("KeyRegistry.revoke_key", lambda: registry.revoke_key("k", "why", SECRET)),
            ("KeyRegistry.list_keys", lambda: registry.list_keys(password=SECRET)),
            ("KeyRegistry.cleanup_expired", lambda: registry.cleanup_expired(SECRET)),
            ("KeyRegistry.export_jwks", lambda: registry.export_jwks(SECRET)),
            ("KeyRegistry._save", lambda: registry._save(SECRET)),
            ("KeyRegistry._load", lambda: registry._load(SECRET)),
            ("SigningKey.__init__", lambda: SigningKey("k", "ML-DSA-65", "pk", password=SECRET)),
            ("SigningKey.__post_init__", lambda: key.__post_init__(SECRET)),
            ("SigningKey.from_dict", lambda: SigningKey.from_dict({}, SECRET)),
            ("SigningKey.from_dict", lambda: SigningKey.from_dict(record=SECRET)),
            ("SigningKey.to_dict", lambda: key.to_dict(SECRET)),
        ]
        for name, call in calls:
            with self.subTest(name), self.assertRaises(TypeError) as caught:
                call()
            message = str(caught.exception)
            self.assertTrue(message.startswith(name + "() "), message)
            self.assertNotIn(SECRET, message)
            self.assertNotIn("Invoked with", message)


class BareInstanceTest(unittest.TestCase):
    # Every class of the module, made by each __new__ along its bases without
    # its constructor, then used through every attribute: exceptions only.
    # Run in a child, so that a crash fails the test instead of ending it.
    SCRIPT = textwrap.dedent("""
        import json
        import keys

        def module_classes():
            found = []
            def visit(value):
                for candidate in (value, type(value)):
                    if isinstance(candidate, type) and candidate.__module__ == "keys" and candidate not in found:
                        found.append(candidate)
            for value in vars(keys).values():
                visit(value)
                for attribute in vars(value).values() if isinstance(value, type) else ():
                    visit(attribute)
            return found

        def makers(cls):
            for base in cls.__mro__:
                if "__new__" in vars(base):
                    try:
                        base.__new__(cls)
                    except Exception:
                        continue
                    yield lambda base=base: base.__new__(cls)

        def attempt(call, *arguments):
            try:
                call(*arguments)
            except Exception:
                pass

        # Each use gets a fresh instance: an earlier call (__init__) may
        # have completed the last one.
        ARGUMENTS = [(), ("x",), (None, None)]
        USES = [repr, str, bool, hash, lambda bare: bare == bare]
        used = {}
        for cls in module_classes():
            made = 0
            for make in makers(cls):
                made += 1
                for name in dir(make()):
                    for arguments in ARGUMENTS:
                        attempt(lambda: getattr(make(), name)(*arguments))
                for use in USES:
                    attempt(use, make())
            used[cls.__qualname__] = made
        print(json.dumps(used))
    """)

    def test_classes_made_without_their_constructor_raise_only(self):
        child = subprocess.run([sys.executable, "-c", self.SCRIPT], capture_output=True, text=True,
                               env=os.environ, timeout=300)
        self.assertEqual(child.returncode, 0, child.stderr)
        used = json.loads(child.stdout)
        # native_function, the type of the module's published callables,
        # refuses to be made bare; every other class is made and used.
        self.assertEqual(sorted(used), ["KeyAlgorithm", "KeyRegistry", "KeyStatus", "SigningKey", "native_function"])
        self.assertEqual([name for name, made in used.items() if not made], ["native_function"], used)


if __name__ == "__main__":
    unittest.main()
