"""The callables of the client module as the host sees them: signatures that
inspect and help() read, and argument errors that never repeat a value."""
import unittest

import client
from client import KestovarClient
from common.public_callables import assert_signatures

SECRET = "ks_live_argument_9b3f"
SECRET_BYTES = SECRET.encode()


class SignatureTest(unittest.TestCase):
    def test_every_public_callable_has_its_signature(self):
        cases = [
            (KestovarClient, "(api_key, api_url='https://api.kestovar.com', timeout=30)"),
            (KestovarClient.get_stats, "(self)"),
            (KestovarClient.get_customer_info, "(self)"),
            (KestovarClient.quantum_encrypt, "(self, data, key_id=None, algorithm='AES-256-GCM')"),
            (KestovarClient.quantum_decrypt, "(self, ciphertext, key_id, iv, tag, algorithm='AES-256-GCM')"),
            (KestovarClient.quantum_sign, "(self, message, key_id=None, algorithm='SHA3-512-RSA')"),
            (KestovarClient.quantum_verify, "(self, message, signature, public_key, algorithm='SHA3-512-RSA')"),
            (KestovarClient.quantum_key_exchange, "(self, peer_public_key=None, key_bits=256)"),
            (KestovarClient.quantum_entropy, "(self, bits=256, encoding='hex')"),
            (KestovarClient.quantum_health, "(self)"),
        ]
        assert_signatures(self, client, ("KestovarClient.__init__", "KestovarClient.quantum_health"), cases)


class ArgumentErrorTest(unittest.TestCase):
    def test_refusals_name_the_callable_and_never_a_value(self):
        c = KestovarClient("k", "http://127.0.0.1:9")
        cases = [
            ("__init__", lambda: KestovarClient()),
            ("__init__", lambda: KestovarClient(SECRET, "http://h", 5, SECRET)),
            ("__init__", lambda: KestovarClient(SECRET, api_key=SECRET)),
            ("__init__", lambda: KestovarClient(SECRET, retries=SECRET)),
            ("get_stats", lambda: c.get_stats(SECRET)),
            ("get_customer_info", lambda: c.get_customer_info(token=SECRET)),
            ("quantum_encrypt", lambda: c.quantum_encrypt(SECRET_BYTES, SECRET, SECRET, SECRET)),
            ("quantum_encrypt", lambda: c.quantum_encrypt(SECRET_BYTES, data=SECRET_BYTES)),
            ("quantum_decrypt", lambda: c.quantum_decrypt(SECRET, SECRET, SECRET)),
            ("quantum_sign", lambda: c.quantum_sign(message=SECRET_BYTES, secret=SECRET)),
            ("quantum_verify", lambda: c.quantum_verify(SECRET_BYTES, SECRET)),
            ("quantum_key_exchange", lambda: c.quantum_key_exchange(SECRET, 256, SECRET)),
            ("quantum_entropy", lambda: c.quantum_entropy(bits=1, bit=SECRET)),
            ("quantum_health", lambda: KestovarClient.quantum_health()),
        ]
        for name, call in cases:
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as caught:
                    call()
                error = caught.exception
                self.assertTrue(str(error).startswith(f"KestovarClient.{name}() "), str(error))
                self.assertNotIn(SECRET, str(error))
                self.assertNotIn(SECRET, repr(error))


if __name__ == "__main__":
    unittest.main()
