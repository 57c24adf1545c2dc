"""The lattice module as a whole: its names, levels, tables, the fallback
notice, and loading with the ML-DSA library absent or incomplete."""
import enum
import glob
import importlib
import os
import shutil
import subprocess
import unittest

import lattice
from support import build_dir, module_file, run_isolated

WARNING = ("WARNING: Using classical RSA fallback for signatures. Install libkestovar_mldsa "
           "for FIPS 204 compliant ML-DSA: cmake --build build --target kestovar_mldsa")


class ModuleInterfaceTest(unittest.TestCase):
    def test_defines_exactly_its_names_in_order(self):
        own = [name for name in vars(lattice) if not name.startswith("__")]
        self.assertEqual(own, ["OQS_AVAILABLE", "LatticeLevel", "LATTICE_ALGORITHMS", "LATTICE_ALG_NAMES",
                               "LatticeKeyPair", "LatticeSigner", "LatticeVerifier", "LatticeFallback"])
        self.assertIs(lattice.OQS_AVAILABLE, True)

    @unittest.skipUnless(shutil.which("nm"), "nm is not installed")
    def test_shared_objects_export_only_their_entry_points(self):
        for path, expected in [(module_file(), ["PyInit_lattice"]),
                               (os.path.join(os.path.dirname(module_file()), "libkestovar_mldsa.so"),
                                ["ks_mldsa_keypair", "ks_mldsa_public_key", "ks_mldsa_sign",
                                 "ks_mldsa_sizes", "ks_mldsa_strerror", "ks_mldsa_verify"])]:
            out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                                 check=True).stdout
            functions = sorted(line.split()[-1] for line in out.splitlines() if line.split()[1] == "T")
            self.assertEqual(functions, expected, path)

    def test_reload_keeps_a_working_module(self):
        # The module keeps a State, so the host skips its exec step on reload.
        module = importlib.reload(lattice)
        signer = module.LatticeSigner.generate(44)
        self.assertTrue(module.LatticeVerifier(signer.public_key, 44).verify(b"m", signer.sign(b"m")))


class LevelsAndTablesTest(unittest.TestCase):
    def test_levels_are_an_integer_enumeration(self):
        Level = lattice.LatticeLevel
        self.assertTrue(issubclass(Level, enum.IntEnum))
        self.assertEqual([(m.name, m.value) for m in Level],
                         [("LEVEL_44", 44), ("LEVEL_65", 65), ("LEVEL_87", 87)])
        self.assertIs(Level(65), Level.LEVEL_65)
        self.assertEqual(Level.LEVEL_87, 87)
        self.assertEqual(hash(Level.LEVEL_87), hash(87))
        self.assertLess(Level.LEVEL_44, 50)
        with self.assertRaises(ValueError):
            Level(66)

    def test_tables_are_keyed_by_members_in_level_order(self):
        for table, texts in [(lattice.LATTICE_ALGORITHMS, ["Dilithium2", "Dilithium3", "Dilithium5"]),
                             (lattice.LATTICE_ALG_NAMES, ["ML-DSA-44", "ML-DSA-65", "ML-DSA-87"])]:
            self.assertIs(type(table), dict)
            self.assertEqual(list(table), list(lattice.LatticeLevel))
            self.assertTrue(all(type(key) is lattice.LatticeLevel for key in table))
            self.assertEqual(list(table.values()), texts)

    def test_lookup_by_member_or_plain_integer_only(self):
        self.assertEqual(lattice.LATTICE_ALG_NAMES[65], "ML-DSA-65")
        self.assertEqual(lattice.LATTICE_ALG_NAMES[lattice.LatticeLevel.LEVEL_65], "ML-DSA-65")
        self.assertEqual(lattice.LATTICE_ALGORITHMS[44], "Dilithium2")
        for missing in (66, "65", "ML-DSA-65", None):
            with self.assertRaises(KeyError) as caught:
                lattice.LATTICE_ALGORITHMS[missing]
            self.assertEqual(caught.exception.args, (missing,))
        with self.assertRaises(TypeError):
            lattice.LATTICE_ALG_NAMES[[65]]


class FallbackTest(unittest.TestCase):
    def test_reports_availability_and_the_same_warning(self):
        Fallback = lattice.LatticeFallback
        self.assertIs(Fallback.is_available(), True)
        self.assertEqual(Fallback.get_warning(), WARNING)
        instance = Fallback()
        self.assertIs(instance.is_available(), True)
        self.assertEqual(instance.get_warning(), WARNING)
        self.assertEqual(vars(instance), {})

    def test_static_operations_take_no_arguments(self):
        with self.assertRaises(TypeError):
            lattice.LatticeFallback.is_available(1)
        with self.assertRaises(TypeError):
            lattice.LatticeFallback.get_warning(x=1)


class WithoutLibraryTest(unittest.TestCase):
    """The module file alone in a folder: it loads, silently, without ML-DSA."""

    def test_module_loads_without_library_and_refuses_to_sign(self):
        result = run_isolated([(module_file(), os.path.basename(module_file()))], f"""
            import lattice
            assert lattice.OQS_AVAILABLE is False
            assert lattice.LatticeFallback.is_available() is False
            assert lattice.LatticeFallback.get_warning() == {WARNING!r}

            def refusal(call):
                try:
                    call()
                except RuntimeError as e:
                    return str(e)
                raise AssertionError("no RuntimeError")

            assert refusal(lambda: lattice.LatticeSigner(b"k" * 4032)) == (
                "libkestovar_mldsa not installed. Install with: cmake --build build --target kestovar_mldsa")
            assert refusal(lambda: lattice.LatticeSigner.generate(99)).endswith(" not installed")
            assert refusal(lambda: lattice.LatticeVerifier(b"pk")) == "libkestovar_mldsa not installed"
            assert refusal(lambda: lattice.LatticeVerifier.from_b64("cGs=")).endswith(" not installed")
            try:
                lattice.LatticeVerifier.from_b64("cGs")  # refused by the decoder before the check
            except ValueError:
                pass
            else:
                raise AssertionError("accepted")

            pair = lattice.LatticeKeyPair(b"pk", b"sk", 65, "id")
            assert pair.algorithm == "ML-DSA-65" and pair.public_key_b64() == "cGs="
        """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((result.stdout, result.stderr), ("", ""))

    def test_flag_keeps_its_value_when_the_library_appears_later(self):
        library = os.path.join(os.path.dirname(module_file()), "libkestovar_mldsa.so")
        result = run_isolated([(module_file(), os.path.basename(module_file()))], f"""
            import os, shutil
            import lattice
            shutil.copy({library!r}, os.path.join(os.path.dirname(lattice.__file__), "libkestovar_mldsa.so"))
            assert lattice.OQS_AVAILABLE is False
            assert lattice.LatticeFallback.is_available() is False
        """)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_library_without_an_entry_point_fails_the_import(self):
        stubs = glob.glob(os.path.join(build_dir(), "tests", "lattice", "libincomplete_mldsa.so"))
        if not stubs:
            self.skipTest("the incomplete stand-in library was not built")
        result = run_isolated([(module_file(), os.path.basename(module_file())),
                               (stubs[0], "libkestovar_mldsa.so")], """
            try:
                import lattice
            except ImportError as e:
                raise SystemExit("ImportError: " + str(e))
            except OSError as e:
                print(str(e))
            else:
                raise SystemExit("imported")
        """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("lacks the entry point ks_mldsa_public_key", result.stdout)


if __name__ == "__main__":
    unittest.main()
