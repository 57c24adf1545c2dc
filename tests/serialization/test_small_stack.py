"""Deep input on a thread with a small stack.

The host's recursion limit counts levels, not bytes: on a thread of 256 KiB
the host's own json.dumps raises RecursionError where a native writer that
only counts levels runs off the stack. Every writer and reader must stop with
an error instead. The operations run in a child interpreter, so that a crash
shows as a failure instead of ending the suite.
"""
import json
import subprocess
import sys
import textwrap
import unittest

CHILD = textwrap.dedent("""
    import json
    import threading

    from serialization import ArtifactSerializer

    DEPTH = 100_000

    def nested_lists():
        value = []
        for _ in range(DEPTH):
            value = [value]
        return value

    def nested_maps():
        value = {}
        for _ in range(DEPTH):
            value = {"k": value, "z": 1}
        return value

    class Node:
        # Each level reached through the write hook, with host code run at
        # every level.
        def __init__(self, inner):
            self.inner = inner

        def to_dict(self):
            return {"at": json.dumps([[[1]]]), "inner": self.inner}

    def nested_nodes():
        value = None
        for _ in range(DEPTH):
            value = Node(value)
        return value

    class DeepText(ArtifactSerializer):
        # Writes deep JSON text whatever the artifact, to make deep tokens.
        def to_json(self, artifact, indent=2, sort_keys=True):
            return "[" * DEPTH + "]" * DEPTH

    serializer = ArtifactSerializer(b"key")
    deep_text = '{"k": ' * DEPTH + "1" + "}" * DEPTH
    deep_compact = DeepText().to_compact(None)
    deep_token = DeepText(b"key").to_encrypted(None)

    OPERATIONS = {
        "to_json indented lists": lambda: serializer.to_json(nested_lists()),
        "to_json canonical lists": lambda: serializer.to_json(nested_lists(), indent=None),
        "to_json indented maps": lambda: serializer.to_json(nested_maps()),
        "to_json canonical maps, unsorted": lambda: serializer.to_json(nested_maps(), indent=None, sort_keys=False),
        "to_json through to_dict": lambda: serializer.to_json(nested_nodes(), indent=None),
        "to_compact": lambda: serializer.to_compact(nested_lists()),
        "to_encrypted": lambda: serializer.to_encrypted(nested_maps()),
        "compute_checksum": lambda: serializer.compute_checksum(nested_lists(), "sha512"),
        "to_binary lists": lambda: serializer.to_binary(nested_lists()),
        "to_binary maps": lambda: serializer.to_binary(nested_maps()),
        "from_json text": lambda: serializer.from_json(deep_text),
        "from_json bytes": lambda: serializer.from_json(deep_text.encode()),
        "from_compact": lambda: serializer.from_compact(deep_compact),
        "from_encrypted": lambda: serializer.from_encrypted(deep_token),
        "from_binary": lambda: serializer.from_binary(b"\\x91" * DEPTH + b"\\xc0"),
    }

    outcomes = {}

    def run_all():
        for name, operation in OPERATIONS.items():
            try:
                operation()
                outcomes[name] = "returned"
            except Exception as error:
                outcomes[name] = type(error).__name__

    threading.stack_size(256 * 1024)
    worker = threading.Thread(target=run_all)
    worker.start()
    worker.join()
    print(json.dumps(outcomes))
""")

# The binary form has a fixed nesting limit of its own (ValueError); a thread
# whose stack ends first stops it with RecursionError.
BINARY_LIMIT = ("RecursionError", "ValueError")

EXPECTED = {
    "to_json indented lists": ("RecursionError",),
    "to_json canonical lists": ("RecursionError",),
    "to_json indented maps": ("RecursionError",),
    "to_json canonical maps, unsorted": ("RecursionError",),
    "to_json through to_dict": ("RecursionError",),
    "to_compact": ("RecursionError",),
    "to_encrypted": ("RecursionError",),
    "compute_checksum": ("RecursionError",),
    "to_binary lists": BINARY_LIMIT,
    "to_binary maps": BINARY_LIMIT,
    "from_json text": ("RecursionError",),
    "from_json bytes": ("RecursionError",),
    "from_compact": ("RecursionError",),
    "from_encrypted": ("RecursionError",),
    "from_binary": ("ValueError",),
}


class SmallStackTest(unittest.TestCase):
    def test_deep_input_on_a_256_kib_thread(self):
        child = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300)
        self.assertEqual(child.returncode, 0, child.stderr[-3000:])
        outcomes = json.loads(child.stdout)
        self.assertEqual(sorted(outcomes), sorted(EXPECTED))
        for name, accepted in EXPECTED.items():
            with self.subTest(operation=name):
                self.assertIn(outcomes[name], accepted)


if __name__ == "__main__":
    unittest.main()
