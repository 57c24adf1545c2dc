"""Objects made with __new__ alone, skipping the constructor, must never
crash the interpreter: their creation is refused or their use raises."""
import json
import subprocess
import sys
import textwrap
import unittest

# Runs in a child interpreter, so that a crash fails the test instead of
# ending the run. It finds every non-standard type reachable from the module
# and from its objects, makes bare instances of each through every __new__ on
# its MRO, and uses each attribute of a fresh bare instance.
PROBE = textwrap.dedent("""
    import json, sys, warnings
    import lattice

    warnings.simplefilter("ignore")  # the walk reads deprecated attributes

    signer = lattice.LatticeSigner.generate(44)
    roots = [lattice, signer, lattice.LatticeVerifier(signer.public_key, 44),
             signer.export_keypair(), lattice.LatticeFallback(), lattice.LatticeLevel.LEVEL_44]

    def standard(t):
        return t.__module__.partition(".")[0] in sys.stdlib_module_names

    def reachable_types():
        kept, seen, types = [], set(), set()
        frontier = roots
        for _ in range(3):
            found = []
            for obj in frontier:
                if id(obj) in seen:
                    continue
                seen.add(id(obj))
                kept.append(obj)  # ids stay unique while the objects live
                for t in ((obj,) if isinstance(obj, type) else ()) + (type(obj),):
                    types.update(t.__mro__)
                for name in dir(obj):
                    try:
                        found.append(getattr(obj, name))
                    except Exception:
                        pass
            frontier = found
        return sorted((t for t in types if not standard(t)), key=lambda t: t.__qualname__)

    def outcome(call):
        try:
            return "returned " + repr(call())[:60]
        except Exception as e:
            return "raised " + type(e).__name__

    ARGS = ((), (b"m",), (b"m", b"s"), (b"m", b"s", b"k"))
    report = {}
    for t in reachable_types():
        entry = report[t.__qualname__] = {"made_by": [], "uses": {}}
        for base in t.__mro__:
            if "__new__" not in vars(base):
                continue
            make = lambda: base.__new__(t)
            try:
                make()
            except Exception:
                continue
            entry["made_by"].append(base.__qualname__)
            for name in dir(t):
                if name in ("__init__", "__class__", "__new__"):
                    continue  # building an object is not using a bare one
                if not callable(getattr(make(), name, None)):  # a property, or an attribute it lacks
                    entry["uses"][name] = outcome(lambda: getattr(make(), name))
                    continue
                for args in ARGS:
                    entry["uses"][f"{name}{args}"] = outcome(lambda: getattr(make(), name)(*args))
    print(json.dumps(report))
""")


class BareInstanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        done = subprocess.run([sys.executable, "-c", PROBE], capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise AssertionError(f"the probe ended with {done.returncode}:\n{done.stderr[-3000:]}")
        cls.report = json.loads(done.stdout)

    def test_every_class_of_the_module_was_probed(self):
        for name in ("LatticeSigner", "LatticeVerifier", "LatticeFallback", "LatticeKeyPair", "LatticeLevel",
                     "SignatureContext"):
            self.assertIn(name, self.report)

    def test_signature_contexts_cannot_be_made_bare(self):
        self.assertEqual(self.report["SignatureContext"]["made_by"], [])

    def test_bare_signers_verifiers_and_key_pairs_only_raise(self):
        # What a bare instance may still answer: the class-level operations,
        # the verifier's false for any failure, and the host's own members.
        allowed = {"generate", "from_b64", "_generate_key_id", "verify", "verify_b64"}
        for cls in ("LatticeSigner", "LatticeVerifier", "LatticeKeyPair"):
            uses = self.report[cls]["uses"]
            self.assertTrue(uses, cls)
            for use, result in uses.items():
                name = use.partition("(")[0]
                if name.startswith("__") or name in allowed or result.startswith("raised "):
                    continue
                self.fail(f"bare {cls}: {use} {result}")
        for use in ("verify(b'm', b's')", "verify_b64(b'm', b's')"):
            self.assertEqual(self.report["LatticeVerifier"]["uses"][use], "returned False")


if __name__ == "__main__":
    unittest.main()
