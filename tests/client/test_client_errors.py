"""How KestovarClient fails: error statuses, transport failures, time-outs,
answers that are not JSON, refused requests, and calls from several threads."""
import json
import os
import socket
import tempfile
import threading
import unittest
import urllib.error

from client import KestovarClient
from stand_in import StandIn, self_signed_certificate

KEY = "ks_live_secret_7d1e"
HEALTH = "/api/v1/quantum/health"
STATS = "/api/v1/customers/stats"


class StandInTest(unittest.TestCase):
    def setUp(self):
        self.service = self.enterContext(StandIn())
        self.client = KestovarClient(KEY, self.service.url, timeout=10)


class StatusTest(StandInTest):
    def test_error_statuses_raise_http_error_without_reading_the_body(self):
        cases = [
            (400, b'{"error": "bad"}', "Bad Request"),
            (401, b"not json at all", "Unauthorized"),
            (404, b"<html>missing</html>", "Not Found"),
            (500, b'{"error": "boom"}', "Internal Server Error"),
            (599, b"", ""),
        ]
        for status, body, reason in cases:
            with self.subTest(status=status):
                self.service.answer(HEALTH, status=status, body=body, headers={"Retry-After": "5"})
                with self.assertRaises(urllib.error.HTTPError) as caught:
                    self.client.quantum_health()
                error = caught.exception
                self.assertEqual(error.code, status)
                self.assertEqual(error.url, self.service.url + HEALTH)
                self.assertEqual(error.reason, reason)
                self.assertEqual(error.headers["Retry-After"], "5")
                self.assertEqual(error.read(), b"")

    def test_reason_phrases_are_read_as_latin_1(self):
        self.service.answer(HEALTH, status=404, reason="Nicht gef\u00fcnden")
        with self.assertRaises(urllib.error.HTTPError) as caught:
            self.client.quantum_health()
        self.assertEqual((caught.exception.code, caught.exception.reason), (404, "Nicht gef\u00fcnden"))

    def test_error_statuses_whatever_the_head_holds(self):
        # (what the head holds, its lines, a field that must come through)
        heads = [
            ("150 fields", b"".join(b"X-Field-%d: %d\r\n" % (i, i) for i in range(150)), ("X-Field-149", "149")),
            ("a 70 KB field", b"X-Long: " + b"a" * 70_000 + b"\r\n", ("X-Long", "a" * 70_000)),
            ("bytes outside ASCII", "X-Name: caf\u00e9\r\n".encode("latin-1") + "X-Sign: \u20ac\r\n".encode(),
             ("X-Name", "caf\u00e9")),
            ("a folded line", b"X-Folded: a\r\n  b\r\n", ("X-Folded", "a\r\n  b")),
            ("an empty name and control bytes", b": nameless\r\nX-Ctl: a\x01\x7fb\r\n", ("X-Ctl", "a\x01\x7fb")),
            ("bare line feeds", b"X-LF: a\nX-Other: b\n", ("X-Other", "b")),
            # refused by libcurl, after the status line has arrived
            ("a line without a colon", b"no colon here\r\n", ("X-First", "kept")),
            ("a NUL byte", b"X-Nul: a\x00b\r\n", ("X-First", "kept")),
            ("a 110 KB field", b"X-Longer: " + b"a" * 110_000 + b"\r\n", ("X-First", "kept")),
            ("a 480 KB head", b"".join(b"X-Part-%d: " % i + b"b" * 60_000 + b"\r\n" for i in range(8)),
             ("X-First", "kept")),
        ]
        for status in (400, 404, 503):
            for what, lines, (field, value) in heads:
                with self.subTest(status=status, head=what):
                    self.service.answer(HEALTH, status=status, raw_head=b"X-First: kept\r\n" + lines)
                    with self.assertRaises(urllib.error.HTTPError) as caught:
                        self.client.quantum_health()
                    error = caught.exception
                    self.assertEqual((error.code, error.url), (status, self.service.url + HEALTH))
                    self.assertEqual(error.headers["X-First"], "kept")
                    self.assertEqual(error.headers[field], value)

    def test_redirects_are_answers_not_followed(self):
        self.service.answer(STATS, status=302, body={"moved": True},
                            headers={"Location": self.service.url + HEALTH})
        self.assertEqual(self.client.get_stats(), {"moved": True})
        self.assertEqual(self.service.only_request().path, STATS)

    def test_accepted_answers_that_are_not_json(self):
        cases = [
            (200, b"not json"),
            (200, b""),
            (204, b""),
            (302, b""),
            (200, b'{"a": "\xff"}'),  # not UTF-8
            (200, b'{"a": 1} trailing'),
        ]
        for status, body in cases:
            with self.subTest(status=status, body=body):
                self.service.answer(HEALTH, status=status, body=body)
                with self.assertRaises(json.JSONDecodeError):
                    self.client.quantum_health()

    def test_answers_in_other_utf_encodings_are_read(self):
        self.service.answer(HEALTH, body='{"status": "\u00e9"}'.encode("utf-16"))
        self.assertEqual(self.client.quantum_health(), {"status": "\u00e9"})


class TransportTest(unittest.TestCase):
    def test_time_out(self):
        with StandIn() as service:
            service.answer(HEALTH, hold=threading.Event())
            c = KestovarClient(KEY, service.url, timeout=0.2)
            with self.assertRaises(TimeoutError):
                c.quantum_health()
            service.only_request()

    def test_the_body_of_an_error_answer_is_not_waited_for(self):
        # The head announces a body that never comes.
        with socket.create_server(("127.0.0.1", 0)) as server:
            server.settimeout(10)
            finished = threading.Event()

            def answer():
                connection, _ = server.accept()
                with connection:
                    connection.recv(65536)
                    connection.sendall(b"HTTP/1.1 500 Internal Server Error\r\n"
                                       b"Content-Length: 1000000\r\n\r\npartial")
                    finished.wait(10)

            answering = threading.Thread(target=answer)
            answering.start()
            try:
                c = KestovarClient(KEY, "http://127.0.0.1:%d" % server.getsockname()[1], timeout=5)
                with self.assertRaises(urllib.error.HTTPError) as caught:
                    c.quantum_health()
                self.assertEqual(caught.exception.code, 500)
            finally:
                finished.set()
                answering.join()

    def test_refused_connection(self):
        # A port that is bound but not listening refuses every connection.
        with socket.socket() as idle:
            idle.bind(("127.0.0.1", 0))
            c = KestovarClient(KEY, "http://127.0.0.1:%d" % idle.getsockname()[1], 5)
            with self.assertRaises(urllib.error.URLError) as caught:
                c.get_stats()
        self.assertNotIsInstance(caught.exception, urllib.error.HTTPError)
        self.assertIsInstance(caught.exception.reason, str)

    def test_self_signed_certificate_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            tls = self_signed_certificate(folder)
            if tls is None:
                self.skipTest("the openssl command is not installed")
            with StandIn(tls=tls) as service:
                c = KestovarClient(KEY, service.url, 5)
                with self.assertRaises(urllib.error.URLError) as caught:
                    c.get_stats()
                self.assertEqual(service.requests, [])
        self.assertIn("certificate", caught.exception.reason.lower())

    def test_only_http_and_https_are_spoken(self):
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "api", "v1", "quantum"))
            with open(os.path.join(folder, "api", "v1", "quantum", "health"), "w") as f:
                f.write('{"read": "a local file"}')
            for base in ("file://" + folder, "", "/"):
                with self.subTest(base=base):
                    c = KestovarClient(KEY, base, 5)
                    with self.assertRaises(urllib.error.URLError):
                        c.quantum_health()


class RefusedBeforeSendingTest(StandInTest):
    def assert_refused(self, error, call):
        with self.assertRaises(error) as caught:
            call()
        self.assertEqual(self.service.requests, [])
        return caught.exception

    def test_header_injection(self):
        cases = [
            ("X-API-Key", KEY + "\r\nX-Admin: yes"),
            ("X-API-Key", KEY + "\n"),
            ("X-API-Key", KEY + "\0"),
            ("X-Trace", "a\rb"),
            ("X-Evil\r\nX-Admin", "yes"),
            ("X-Nul\0", "v"),
            ("X-Admin: yes\r\nX-Trace", "v"),
            ("X-Colon:", "v"),
            ("", "v"),
            ("X-Latin", "\u20ac"),
        ]
        for name, value in cases:
            with self.subTest(name=name, value=value):
                self.client.headers = {name: value, "Content-Type": "application/json"}
                for call in (self.client.get_stats, lambda: self.client.quantum_sign(b"m")):
                    error = self.assert_refused(ValueError, call)
                    self.assertNotIn(KEY, str(error))

    def test_api_key_with_a_line_break_from_the_constructor(self):
        c = KestovarClient(KEY + "\r\nX-Admin: yes", self.service.url, 10)
        error = self.assert_refused(ValueError, c.get_customer_info)
        self.assertNotIn(KEY, str(error))

    def test_header_entries_that_are_not_text(self):
        for headers in ({"X-API-Key": None}, {"X-API-Key": 12}, {7: "v"}):
            with self.subTest(headers=headers):
                self.client.headers = headers
                self.assert_refused(TypeError, self.client.get_stats)

    def test_bodies_that_cannot_be_built(self):
        cases = [
            (TypeError, lambda c: c.quantum_sign("text, not bytes")),
            (TypeError, lambda c: c.quantum_encrypt(None)),
            (TypeError, lambda c: c.quantum_verify(12, "s", "pk")),
            (TypeError, lambda c: c.quantum_encrypt(b"d", key_id=b"bytes key id")),
            (TypeError, lambda c: c.quantum_decrypt("c", object(), "i", "t")),
            (TypeError, lambda c: c.quantum_entropy(bits=float("nan"))),
            (TypeError, lambda c: c.quantum_key_exchange(key_bits=float("-inf"))),
        ]
        for error, call in cases:
            with self.subTest(error=error):
                self.assert_refused(error, lambda: call(self.client))

    def test_a_body_fault_is_reported_before_a_header_fault(self):
        self.client.headers = {"X-API-Key": "a\nb"}
        self.assert_refused(TypeError, lambda: self.client.quantum_sign("text, not bytes"))
        self.client.headers = None
        self.assert_refused(TypeError, lambda: self.client.quantum_encrypt("text, not bytes"))

    def test_time_outs_that_mean_nothing(self):
        for timeout, error in ((0, ValueError), (-1, ValueError), (float("nan"), ValueError), ("5", TypeError)):
            with self.subTest(timeout=timeout):
                self.client.timeout = timeout
                self.assert_refused(error, self.client.get_stats)

    def test_url_with_a_nul(self):
        self.client.api_url = self.service.url + "\0.other"
        self.assert_refused(ValueError, self.client.get_stats)


class SecretTest(StandInTest):
    def test_no_error_shows_the_key(self):
        self.service.answer(STATS, status=401, body=KEY.encode())
        self.service.answer(HEALTH, body=b"not json")
        with socket.socket() as idle:
            idle.bind(("127.0.0.1", 0))
            refused = KestovarClient(KEY, "http://127.0.0.1:%d" % idle.getsockname()[1], 5)
            failures = [
                self.client.get_stats,
                self.client.quantum_health,
                refused.get_customer_info,
                lambda: KestovarClient(KEY, "ftp://127.0.0.1:1", 5).get_stats(),
                lambda: KestovarClient(KEY, self.service.url, 5, "extra"),
                lambda: KestovarClient(KEY, api_key=KEY),
            ]
            for call in failures:
                with self.assertRaises(Exception) as caught:
                    call()
                error = caught.exception
                self.assertNotIn(KEY, str(error))
                self.assertNotIn(KEY, repr(error))
        self.assertNotIn(KEY, repr(self.client))


class ThreadsTest(StandInTest):
    def test_a_slow_answer_does_not_hold_up_other_calls(self):
        gate = threading.Event()
        slow = self.service.answer(HEALTH, hold=gate, body=lambda: {"gate_was_open": gate.is_set()})
        results = {}
        worker = threading.Thread(target=lambda: results.update(slow=self.client.quantum_health()))
        worker.start()
        self.assertTrue(slow.arrived.wait(10))
        # The worker is now inside its request; this call must not wait for it.
        self.assertEqual(self.client.get_stats(), {"ok": True})
        gate.set()
        worker.join()
        self.assertEqual(results["slow"], {"gate_was_open": True})


if __name__ == "__main__":
    unittest.main()
