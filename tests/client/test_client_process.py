"""KestovarClient in a process of its own, where a crash, a memory peak or a
call that ignores Ctrl-C shows without taking the test run down with it."""
import os
import signal
import socket
import subprocess
import sys
import textwrap
import unittest

from stand_in import StandIn

HEALTH = "/api/v1/quantum/health"

# A child that is still running after this long is stuck: killed and failed.
CHILD_LIMIT = 60


def start_child(script, *args, env=None):
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(script), *args],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def finish_child(test, child, limit=CHILD_LIMIT):
    """The child's standard output, once it has ended well within `limit`."""
    try:
        out, err = child.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        test.fail(f"the child was still running after {limit} s")
    test.assertEqual(child.returncode, 0, err)
    return out


class BareInstanceTest(unittest.TestCase):
    def test_methods_of_instances_the_constructor_never_filled_raise(self):
        script = """
            import socket, sys
            from client import KestovarClient

            with socket.socket() as idle:  # bound, not listening: nothing is ever answered
                idle.bind(("127.0.0.1", 0))
                url = "http://127.0.0.1:%d" % idle.getsockname()[1]
                states = [
                    {},
                    {"api_url": url},
                    {"api_url": url, "headers": {}},
                    {"api_url": 5, "headers": {}, "timeout": 5},
                    {"api_url": url, "headers": 5, "timeout": 5},
                    {"api_url": url, "headers": {}, "timeout": object()},
                ]
                calls = {
                    "get_stats": (), "get_customer_info": (), "quantum_health": (),
                    "quantum_encrypt": (b"d",), "quantum_decrypt": ("c", "k", "i", "t"),
                    "quantum_sign": (b"m",), "quantum_verify": (b"m", "s", "pk"),
                    "quantum_key_exchange": (), "quantum_entropy": (),
                }
                assert set(calls) == {n for n in vars(KestovarClient) if not n.startswith("_")}
                for make in (KestovarClient.__new__, object.__new__):
                    for state in states:
                        bare = make(KestovarClient)
                        vars(bare).update(state)
                        repr(bare)
                        for name, args in calls.items():
                            try:
                                getattr(bare, name)(*args)
                            except Exception as error:
                                print(name, type(error).__name__)
                            else:
                                print(name, "returned")
                for name, args in calls.items():
                    try:
                        getattr(KestovarClient, name)(None, *args)
                    except Exception as error:
                        print(name, type(error).__name__)
                for args in [(), (None, "k"), (5, "k", url)]:
                    try:
                        KestovarClient.__init__(*args)
                    except Exception as error:
                        print("__init__", type(error).__name__)
        """
        lines = finish_child(self, start_child(script)).splitlines()
        self.assertEqual(len(lines), 9 * (2 * 6 + 1) + 3)
        for line in lines:
            name, outcome = line.split()
            self.assertNotEqual(outcome, "returned", name)


class LargeAnswerTest(unittest.TestCase):
    def test_a_large_answer_is_held_at_most_twice(self):
        size = 48 * 1024 * 1024
        script = """
            import json, sys
            from client import KestovarClient

            def peak():
                # Not ru_maxrss: it keeps the parent's peak across fork and exec.
                with open("/proc/self/status") as status:
                    return int(status.read().split("VmHWM:")[1].split()[0]) * 1024

            c = KestovarClient("k", sys.argv[1], timeout=120)
            c.get_stats()  # libcurl and the host's json module set up before measuring
            before = peak()
            try:
                answer = c.quantum_health()
                assert len(answer["data"]) == int(sys.argv[2])
                outcome = "read"
            except json.JSONDecodeError as error:
                assert len(error.doc) == int(sys.argv[2]), len(error.doc)
                outcome = "JSONDecodeError"
            print(peak() - before, outcome)
        """
        env = dict(os.environ)
        if env.get("KS_SANITIZED"):
            # Freed blocks would stay resident in the sanitizer's quarantine.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
        x = b"x" * size
        half = size // 2
        # The answer's "data" member as sent, and its length once read.
        strings = [
            ("plain", x, size),
            ("one escape first", b"\\n" + x, size + 1),
            ("one escape halfway", x[:half] + b"\\n" + x[half:], size + 1),
            ("one escape last", x + b"\\n", size + 1),
            ("an escape every 8 bytes", b"xxxxxx\\n" * (size // 8), size // 8 * 7),
            # Wide characters escaped: the str is 2 or 4 bytes a character.
            ("two-byte escapes among plain text", b"\\u4e2dxx" * (size // 8), size // 8 * 3),
            ("four-byte escapes among plain text", b"\\ud83d\\ude00x" * (size // 13), size // 13 * 2),
        ]
        answers = [(name, b'{"data": "' + data + b'"}', "read", length) for name, data, length in strings]
        answers += [
            ("unterminated", b'{"data": "' + x, "JSONDecodeError", None),
            ("unterminated after an escape", b'{"data": "\\n' + x, "JSONDecodeError", None),
            ("cut short", b'{"data": "' + x + b'"', "JSONDecodeError", None),
        ]
        for name, body, expected, length in answers:
            with self.subTest(name), StandIn() as service:
                service.answer(HEALTH, body=body)
                shown = str(len(body) if length is None else length)  # the error shows the whole text
                child = start_child(script, service.url, shown, env=env)
                grown, outcome = finish_child(self, child).split()
                self.assertEqual(outcome, expected)
                # Held at most twice: the bytes and their text, then the text and the decoded
                # value (or the text the error shows); the margin is the interpreter's own.
                self.assertLess(int(grown), 2.5 * len(body), f"{int(grown) / len(body):.2f} times the answer")


class InterruptTest(unittest.TestCase):
    def test_ctrl_c_ends_a_request_that_gets_no_answer(self):
        script = """
            import signal, sys
            from client import KestovarClient

            signal.signal(signal.SIGINT, signal.default_int_handler)
            timeout = None if sys.argv[2] == "None" else float(sys.argv[2])
            try:
                KestovarClient("k", sys.argv[1], timeout).quantum_health()
            except KeyboardInterrupt:
                print("KeyboardInterrupt")
        """
        for timeout in (None, 60):
            with self.subTest(timeout=timeout), socket.create_server(("127.0.0.1", 0)) as silent:
                url = "http://127.0.0.1:%d" % silent.getsockname()[1]
                child = start_child(script, url, str(timeout))
                try:
                    silent.settimeout(CHILD_LIMIT)
                    connection, _ = silent.accept()
                    with connection:
                        request = b""
                        while b"\r\n\r\n" not in request:
                            received = connection.recv(4096)
                            self.assertTrue(received, "the child closed its connection")
                            request += received
                        # The request is out and will never be answered.
                        child.send_signal(signal.SIGINT)
                        out = finish_child(self, child, limit=10)
                finally:
                    if child.poll() is None:
                        child.kill()
                        child.communicate()
                self.assertEqual(out, "KeyboardInterrupt\n")


if __name__ == "__main__":
    unittest.main()
