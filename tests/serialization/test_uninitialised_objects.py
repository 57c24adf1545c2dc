"""Objects made with __new__ alone, their constructor never run.

Every class that the module exposes, directly or through an attribute, either
refuses the bare creation or raises ordinary exceptions from every method and
operation of the bare object. The calls run in a child interpreter, so that a
crash shows as a failure instead of ending the suite.
"""
import json
import subprocess
import sys
import textwrap
import unittest

CHILD = textwrap.dedent("""
    import json
    import serialization

    def reachable_classes():
        # The module's own classes, and the classes of what its functions and
        # methods are made of (wrappers, the bound callables behind them).
        found = {type(serialization.T)}
        values = [(getattr(serialization, name), False) for name in dir(serialization)]
        for cls in (serialization.ArtifactSerializer, serialization.ArtifactEncoder,
                    serialization.ArtifactDecoder):
            values += [(value, False) for value in vars(cls).values()]
        while values:
            value, behind_a_callable = values.pop()
            if isinstance(value, type):
                if value.__module__ == "serialization":
                    found.add(value)
                continue
            if callable(value) or behind_a_callable:
                found.add(type(value))
            for attribute in ("__func__", "__self__"):
                inner = getattr(value, attribute, None)
                if inner is not None and inner is not serialization and inner is not value:
                    values.append((inner, True))
        return sorted(found, key=lambda cls: (cls.__module__, cls.__qualname__))

    ARGUMENTS = [(), (None,), ({"a": [1, b"x"]},), ("{}",), (b"\\x80",), ("e30", dict), (object(), object(), 1)]
    report = {}
    for cls in reachable_classes():
        name = cls.__module__ + "." + cls.__qualname__
        try:
            bare = cls.__new__(cls)
        except TypeError:
            report[name] = "refused"
            continue
        outcomes = set()
        for attribute in dir(cls):
            if attribute in ("__class__", "__init_subclass__", "__subclasshook__"):
                continue
            try:
                member = getattr(bare, attribute)
            except Exception as error:
                outcomes.add(type(error).__name__)
                continue
            if not callable(member):
                continue
            for arguments in ARGUMENTS:
                try:
                    member(*arguments)
                    outcomes.add("returned")
                except Exception as error:
                    outcomes.add(type(error).__name__)
        for operation in (repr, str, hash, bool, dir):
            try:
                operation(bare)
            except Exception as error:
                outcomes.add(type(error).__name__)
        report[name] = sorted(outcomes)
    print(json.dumps(report))
""")


class UninitialisedObjectsTest(unittest.TestCase):
    def test_every_reachable_class_made_with_new_alone(self):
        child = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300)
        self.assertEqual(child.returncode, 0, child.stderr[-3000:])
        report = json.loads(child.stdout)
        for name in ("serialization.ArtifactSerializer", "serialization.ArtifactEncoder",
                     "serialization.ArtifactDecoder", "typing.TypeVar", "serialization.native_function"):
            self.assertIn(name, report)
        # A bare serializer has no key: the encrypted form says so plainly.
        self.assertIn("AttributeError", report["serialization.ArtifactSerializer"])


if __name__ == "__main__":
    unittest.main()
