"""What KestovarClient sends and what it hands back, against a local stand-in."""
import unittest
import urllib.parse

import client
from client import KestovarClient
from stand_in import StandIn

KEY = "ks_live_4f9c2a"
JSON = "application/json"


class ConstructorTest(unittest.TestCase):
    def test_attributes_and_header_map(self):
        c = KestovarClient(KEY, "http://127.0.0.1:9/", 7)
        self.assertEqual(vars(c), {
            "api_key": KEY, "api_url": "http://127.0.0.1:9", "timeout": 7,
            "headers": {"X-API-Key": KEY, "Content-Type": JSON}})
        self.assertEqual(list(c.headers), ["X-API-Key", "Content-Type"])
        by_name = KestovarClient(timeout=3, api_url="http://h", api_key=KEY)
        self.assertEqual((by_name.api_url, by_name.timeout), ("http://h", 3))

    def test_wrong_arguments(self):
        for args, kwargs in [((), {}), ((KEY, "u", 1, 2), {}), ((KEY,), {"api_key": KEY}), ((KEY,), {"retries": 3})]:
            with self.subTest(args=args, kwargs=kwargs):
                with self.assertRaises(TypeError):
                    KestovarClient(*args, **kwargs)

    def test_defaults(self):
        c = KestovarClient(KEY)
        self.assertEqual(c.timeout, 30)
        parts = urllib.parse.urlsplit(c.api_url)
        self.assertEqual(parts.scheme, "https")
        self.assertTrue(parts.netloc)
        self.assertEqual((parts.path, parts.query, parts.fragment), ("", "", ""))

    def test_trailing_slashes(self):
        cases = [
            ("http://h//", "http://h"),
            ("http://h/ ", "http://h/ "),
            ("///", ""),
            ("http://h/base/", "http://h/base"),
            ("http://h//a//", "http://h//a"),
            ("", ""),
        ]
        for given, stored in cases:
            with self.subTest(given=given):
                self.assertEqual(KestovarClient(KEY, given).api_url, stored)

    def test_base_url_that_is_not_text_fails_in_the_strip(self):
        with self.assertRaises(AttributeError):
            KestovarClient(KEY, None)
        with self.assertRaises(TypeError):
            KestovarClient(KEY, b"http://h/")

    def test_module_offers_only_the_client_class(self):
        self.assertEqual([n for n in dir(client) if not n.startswith("_")], ["KestovarClient"])
        self.assertEqual(KestovarClient.__bases__, (object,))


class StandInTest(unittest.TestCase):
    def setUp(self):
        self.service = self.enterContext(StandIn())
        self.client = KestovarClient(KEY, self.service.url + "/", timeout=10)


class GetOperationsTest(StandInTest):
    OPERATIONS = [
        ("get_stats", "/api/v1/customers/stats"),
        ("get_customer_info", "/api/v1/customers/me"),
        ("quantum_health", "/api/v1/quantum/health"),
    ]

    def test_request_line_headers_and_no_body(self):
        for name, path in self.OPERATIONS:
            with self.subTest(name):
                self.service.requests.clear()
                self.assertEqual(getattr(self.client, name)(), {"ok": True})
                sent = self.service.only_request()
                self.assertEqual((sent.method, sent.path, sent.body), ("GET", path, b""))
                self.assertEqual(sent.header("X-API-Key"), [KEY])
                self.assertEqual(sent.header("Content-Type"), [JSON])

    def test_answers_of_any_json_kind_come_back_unchanged(self):
        answers = [[1, "two", None], "plain text", {"nested": {"list": [1.5, False]}}, 7, None]
        for name, path in self.OPERATIONS:
            for answer in answers:
                with self.subTest(name, answer=answer):
                    self.service.answer(path, body=answer)
                    self.assertEqual(getattr(self.client, name)(), answer)


PEM = "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n"
ENCRYPT = "/api/v1/quantum/crypto/encrypt"
DECRYPT = "/api/v1/quantum/crypto/decrypt"
SIGN = "/api/v1/quantum/crypto/sign"
VERIFY = "/api/v1/quantum/crypto/verify"
EXCHANGE = "/api/v1/quantum/crypto/key-exchange"
ENTROPY = "/api/v1/quantum/entropy"


class PostOperationsTest(StandInTest):
    CASES = [
        (lambda c: c.quantum_encrypt(b"hello"), ENCRYPT,
         [("plaintext", "aGVsbG8="), ("key_id", None), ("algorithm", "AES-256-GCM")]),
        (lambda c: c.quantum_encrypt(b"", "k-1", "ChaCha20-Poly1305"), ENCRYPT,
         [("plaintext", ""), ("key_id", "k-1"), ("algorithm", "ChaCha20-Poly1305")]),
        (lambda c: c.quantum_encrypt(algorithm="X", key_id="k", data=bytearray(b"\x00\xfb\xff")), ENCRYPT,
         [("plaintext", "APv/"), ("key_id", "k"), ("algorithm", "X")]),
        (lambda c: c.quantum_decrypt("Y3Q=", "k-1", "aXY=", "dGFn"), DECRYPT,
         [("ciphertext", "Y3Q="), ("key_id", "k-1"), ("iv", "aXY="), ("tag", "dGFn"),
          ("algorithm", "AES-256-GCM")]),
        (lambda c: c.quantum_decrypt(tag="t", iv="i", key_id=None, ciphertext="c", algorithm="Z"), DECRYPT,
         [("ciphertext", "c"), ("key_id", None), ("iv", "i"), ("tag", "t"), ("algorithm", "Z")]),
        (lambda c: c.quantum_sign(b"msg"), SIGN,
         [("message", "bXNn"), ("key_id", None), ("algorithm", "SHA3-512-RSA")]),
        (lambda c: c.quantum_sign(memoryview(b"ab"), algorithm="Ed25519", key_id="sk"), SIGN,
         [("message", "YWI="), ("key_id", "sk"), ("algorithm", "Ed25519")]),
        (lambda c: c.quantum_verify(b"m", "c2ln", PEM), VERIFY,
         [("message", "bQ=="), ("signature", "c2ln"), ("public_key", PEM),
          ("algorithm", "SHA3-512-RSA")]),
        (lambda c: c.quantum_verify(algorithm="Ed25519", public_key="pk", signature="not base64!", message=b""),
         VERIFY,
         [("message", ""), ("signature", "not base64!"), ("public_key", "pk"), ("algorithm", "Ed25519")]),
        (lambda c: c.quantum_key_exchange(), EXCHANGE, [("peer_public_key", None), ("key_bits", 256)]),
        (lambda c: c.quantum_key_exchange(key_bits=512, peer_public_key="cGs="), EXCHANGE,
         [("peer_public_key", "cGs="), ("key_bits", 512)]),
        (lambda c: c.quantum_entropy(), ENTROPY, [("bits", 256), ("encoding", "hex")]),
        (lambda c: c.quantum_entropy(5000, "raw"), ENTROPY, [("bits", 5000), ("encoding", "raw")]),
        # values other than the declared types are sent as they are
        (lambda c: c.quantum_entropy(encoding=["a", {"b": 1.5}], bits="0"), ENTROPY,
         [("bits", "0"), ("encoding", ["a", [("b", 1.5)]])]),
        (lambda c: c.quantum_sign(b"\xff", key_id="k\u00e9\u4e2d\U0001f600"), SIGN,
         [("message", "/w=="), ("key_id", "k\u00e9\u4e2d\U0001f600"), ("algorithm", "SHA3-512-RSA")]),
    ]

    def test_bodies(self):
        self.service.answer(DECRYPT, body={"plaintext": ""})
        for call, path, members in self.CASES:
            with self.subTest(path=path, members=members):
                self.service.requests.clear()
                call(self.client)
                sent = self.service.only_request()
                self.assertEqual((sent.method, sent.path), ("POST", path))
                self.assertEqual(sent.members(), members)
                self.assertEqual(sent.header("X-API-Key"), [KEY])
                self.assertEqual(sent.header("Content-Type"), [JSON])

    def test_answers_come_back_unchanged(self):
        answer = {"valid": False, "detail": ["x", 1]}
        for call, path, _ in self.CASES:
            if path == DECRYPT:
                continue
            with self.subTest(path=path):
                self.service.answer(path, body=answer)
                self.assertEqual(call(self.client), answer)

    def test_decrypt_answers(self):
        cases = [
            ({"plaintext": "aGVsbG8=", "extra": 1}, b"hello"),
            ({"plaintext": ""}, b""),
            ({"plaintext": "aGVs\nbG8=\r\n"}, b"hello"),  # the reader skips what is not base64
            ({"plaintext": "aGVsbG8=YWJj"}, b"hello"),   # complete padding ends the input
        ]
        for answer, plaintext in cases:
            with self.subTest(answer=answer):
                self.service.answer(DECRYPT, body=answer)
                self.assertEqual(self.client.quantum_decrypt("c", "k", "i", "t"), plaintext)

    def test_decrypt_answers_that_hold_no_plaintext(self):
        cases = [
            ({"plain": "aGk="}, KeyError),
            ([{"plaintext": "aGk="}], TypeError),
            ("aGk=", TypeError),
            (None, TypeError),
            (3, TypeError),
            ({"plaintext": 5}, TypeError),
            ({"plaintext": None}, TypeError),
            ({"plaintext": "aGVsbG8"}, ValueError),
            ({"plaintext": "aGk=\u00e9"}, ValueError),
        ]
        for answer, error in cases:
            with self.subTest(answer=answer):
                self.service.answer(DECRYPT, body=answer)
                self.service.requests.clear()
                with self.assertRaises(error) as caught:
                    self.client.quantum_decrypt("c", "k", "i", "t")
                self.service.only_request()  # asked once, not again
                if error is KeyError:
                    self.assertEqual(caught.exception.args, ("plaintext",))


class LaterChangesTest(StandInTest):
    def test_base_url_is_read_at_every_call_as_assigned(self):
        self.client.api_url = self.service.url + "/"
        self.client.get_stats()
        self.client.api_url = self.service.url + "/prefix"
        self.client.quantum_health()
        self.assertEqual([r.path for r in self.service.requests],
                         ["//api/v1/customers/stats", "/prefix/api/v1/quantum/health"])

    def test_base_url_path_prefix_is_kept(self):
        c = KestovarClient(KEY, self.service.url + "/gateway/v2//", 10)
        c.quantum_entropy()
        self.assertEqual(self.service.only_request().path, "/gateway/v2/api/v1/quantum/entropy")

    def test_new_api_key_does_not_reach_the_header(self):
        self.client.api_key = "another"
        self.client.get_customer_info()
        self.assertEqual(self.service.only_request().header("X-API-Key"), [KEY])

    def test_header_map_changes_reach_later_requests(self):
        self.client.headers["X-Trace"] = "t-1"
        self.client.headers["X-Empty"] = ""
        self.client.get_stats()
        sent = self.service.requests[-1]
        self.assertEqual(sent.header("X-Trace"), ["t-1"])
        self.assertEqual(sent.header("X-Empty"), [""])

        self.client.headers = {"X-API-Key": "rotated", b"X-Bytes": b"raw"}
        self.client.quantum_sign(b"m")
        sent = self.service.requests[-1]
        self.assertEqual(sent.header("X-API-Key"), ["rotated"])
        self.assertEqual(sent.header("X-Bytes"), ["raw"])
        # nothing stands in for the Content-Type the caller took away
        self.assertEqual(sent.header("Content-Type"), [])
        self.assertEqual(sent.members()[0], ("message", "bQ=="))

    def test_no_time_limit(self):
        self.client.timeout = None
        self.assertEqual(self.client.get_stats(), {"ok": True})


if __name__ == "__main__":
    unittest.main()
