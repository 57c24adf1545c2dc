"""Each module object made from the shared object keeps its own classes and
host facilities: changing or dropping one leaves the other as it was."""
import gc
import importlib.util
import unittest
import weakref

import serialization


def fresh_module():
    spec = importlib.util.find_spec("serialization")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ModuleObjectsTest(unittest.TestCase):
    def test_each_module_object_uses_its_own_classes(self):
        other = fresh_module()
        self.assertIsNot(other.ArtifactSerializer, serialization.ArtifactSerializer)
        # A bytearray is read through the module's own ArtifactDecoder, and
        # the shortcuts build the module's own ArtifactSerializer.
        other.ArtifactDecoder._object_hook = lambda self, obj: "other decoder"
        other.ArtifactSerializer.to_compact = lambda self, artifact: "other serializer"
        self.assertEqual(other.from_json(bytearray(b'{"a": 1}')), "other decoder")
        self.assertEqual(other.to_compact(None), "other serializer")
        self.assertEqual(serialization.from_json(bytearray(b'{"a": 1}')), {"a": 1})
        self.assertEqual(serialization.to_compact(None), "bnVsbA")

    def test_a_dropped_module_object_is_collected_and_the_first_keeps_working(self):
        other = fresh_module()
        gone = weakref.ref(other)
        self.assertEqual(other.from_json('{"$bytes": "YWJj"}'), b"abc")
        del other
        gc.collect()
        self.assertIsNone(gone())
        self.assertEqual(serialization.from_json(b'{"$bytes": "YWJj"}'), b"abc")
        with self.assertRaises(ValueError):
            serialization.from_json("{bad")


if __name__ == "__main__":
    unittest.main()
