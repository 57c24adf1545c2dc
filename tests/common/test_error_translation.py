"""Native exceptions become host errors through each module's table, host
errors raised from C++ arrive as raised, and type names read as the host
prints them."""

import binascii
import datetime
import unittest

import shape_probe


class TranslationTest(unittest.TestCase):
    def test_each_failure_arrives_as_its_host_error(self):
        cases = [
            # how, exception type, str() of the exception
            ("refusal", ValueError, "refused by the probe"),
            ("file", FileNotFoundError, "[Errno 2] No such file or directory: '/nowhere/probe.json'"),
            ("host-kind", binascii.Error, "Incorrect padding"),
            ("host-value", KeyError, "'kid-7'"),
            ("memory", MemoryError, ""),
            ("plain", RuntimeError, "plain native failure"),
            ("unregistered", RuntimeError, "unknown failure"),
        ]
        for how, kind, text in cases:
            with self.subTest(how=how):
                with self.assertRaises(kind) as caught:
                    shape_probe.fail(how)
                self.assertIs(type(caught.exception), kind)
                self.assertEqual(str(caught.exception), text)

    def test_a_converter_builds_the_full_host_error(self):
        with self.assertRaises(FileNotFoundError) as caught:
            shape_probe.fail("file")
        self.assertEqual((caught.exception.errno, caught.exception.filename), (2, "/nowhere/probe.json"))

    def test_a_static_method_refusal_is_translated_too(self):
        with self.assertRaisesRegex(ValueError, "^no such level$"):
            shape_probe.Vault.check_level(66)


class TypeNameTest(unittest.TestCase):
    def test_type_name_is_the_c_name_and_class_name_the_host_name(self):
        class Disguised:
            __class__ = int

        cases = [
            ("text", ("str", "str")),
            (datetime.date(2024, 1, 2), ("datetime.date", "date")),
            (shape_probe.Vault(b"k"), ("Vault", "Vault")),
            (Disguised(), ("Disguised", "int")),
        ]
        for obj, names in cases:
            with self.subTest(obj=obj):
                self.assertEqual(shape_probe.type_names(obj), names)


if __name__ == "__main__":
    unittest.main()
