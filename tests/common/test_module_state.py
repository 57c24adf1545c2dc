"""Module state made by the shared exec step: one State per module object,
freed with it, and no module loaded by an interpreter other than the main
one."""

import gc
import importlib.util
import os
import subprocess
import sys
import textwrap
import unittest
import weakref

import shape_probe


def fresh_probe():
    """A second module object made from the same shared object."""
    spec = importlib.util.find_spec("shape_probe")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_python(code, **env):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env={**os.environ, **env}, timeout=120)


class StateTest(unittest.TestCase):
    def test_each_module_object_has_a_state_of_its_own(self):
        other = fresh_probe()
        self.assertIsNot(other, shape_probe)
        before = shape_probe.count_call()
        self.assertEqual([other.count_call(), other.count_call()], [1, 2])
        self.assertEqual(shape_probe.count_call(), before + 1)
        self.assertIsNot(other.Vault, shape_probe.Vault)

    def test_a_function_keeps_its_module_state_and_the_module_is_collected_after(self):
        other = fresh_probe()
        gone = weakref.ref(other)
        count = other.count_call
        count()
        del other
        gc.collect()
        self.assertEqual(count(), 2)
        del count
        gc.collect()
        self.assertIsNone(gone(), "the module, its State and its functions form a cycle the collector must see")

    def test_an_error_in_the_load_sequence_fails_the_import_with_its_translation(self):
        done = run_python("""
            try:
                import shape_probe
            except ValueError as e:
                print("ValueError:", e)
            import sys
            print("registered:", "shape_probe" in sys.modules)
        """, KS_PROBE_FAIL_LOAD="1")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), ["ValueError: the probe refuses to load", "registered: False"])


class SubInterpreterTest(unittest.TestCase):
    """A legacy sub-interpreter (shared GIL, no check of extension modules)
    may not load a module: pybind11 keeps process-wide tables that its copy
    would share and, when destroyed, break for the main copy."""

    def test_the_import_is_refused_and_the_main_copy_keeps_working(self):
        done = run_python("""
            import json
            import _xxsubinterpreters as interpreters
            import shape_probe, lattice, keys, serialization, client

            for name in ["shape_probe", "lattice", "keys", "serialization", "client"]:
                interp = interpreters.create(isolated=False)
                try:
                    interpreters.run_string(interp, "import " + name)
                    print(name, "imported")
                except interpreters.RunFailedError as e:
                    print(name, e)
                interpreters.destroy(interp)

            print(shape_probe.count_call())
            try:
                serialization.from_json("{bad")
            except Exception as e:
                print(type(e).__name__)
            print(json.loads('{"a": 1}', cls=serialization.ArtifactDecoder))
        """)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            f"{name} <class 'ImportError'>: module {name} can only be imported by the main interpreter"
            for name in ["shape_probe", "lattice", "keys", "serialization", "client"]
        ] + ["1", "JSONDecodeError", "{'a': 1}"])


if __name__ == "__main__":
    unittest.main()
