"""The JWKS-like export and generated key identifiers."""
import datetime as dt
import os
import re
import subprocess
import sys
import unittest

import keys
from keys import KeyAlgorithm, KeyRegistry, KeyStatus, generate_key_id
from keys_fixtures import UTC, make_key

KEY_ID = re.compile(r"(?P<prefix>.*)-(?P<date>[0-9]{6})-[0-9a-f]{16}\Z")


class ExportTest(unittest.TestCase):
    def test_kty_and_key_member_for_every_algorithm(self):
        table = [(alg, "RSA", "x5c") for alg in ("RSA-PSS-SHA256", "RSA-PSS-SHA384", "RSA-PSS-SHA512",
                                                  "HYBRID-RSA-LATTICE65")]
        table += [(alg, "PQC", "x") for alg in ("ML-DSA-44", "ML-DSA-65", "ML-DSA-87")]
        for algorithm, kty, member in table:
            for given in (KeyAlgorithm(algorithm), algorithm):
                with self.subTest(algorithm=given):
                    registry = KeyRegistry()
                    registry.add_key(make_key("k", algorithm=given))
                    [entry] = registry.export_jwks()["keys"]
                    self.assertEqual(list(entry.items()), [
                        ("kid", "k"), ("alg", algorithm), ("use", "sig"), ("status", "active"),
                        ("kty", kty), (member, "pk-k")])
                    self.assertIs(type(entry["alg"]), str)
                    self.assertIs(type(entry["status"]), str)

    def test_rsa_test_is_case_sensitive_containment(self):
        for algorithm, kty in [("my-RSA", "RSA"), ("rsa-pss", "PQC"), ("", "PQC")]:
            with self.subTest(algorithm=algorithm):
                registry = KeyRegistry()
                registry.add_key(make_key("k", algorithm=algorithm))
                self.assertEqual(registry.export_jwks()["keys"][0]["kty"], kty)

    def test_order_and_statuses(self):
        registry = KeyRegistry()
        for kid, status in [("r", KeyStatus.ROTATED), ("c", KeyStatus.COMPROMISED), ("p", KeyStatus.PENDING),
                            ("e", KeyStatus.EXPIRED), ("a", KeyStatus.ACTIVE), ("custom", "custom")]:
            registry.add_key(make_key(kid, status=status))
        stale = make_key("stale", expires_at=dt.datetime(2000, 1, 1, tzinfo=UTC))
        registry.add_key(stale)
        before = {kid: k.to_dict() for kid, k in registry._keys.items()}
        entries = registry.export_jwks()["keys"]
        self.assertEqual([(e["kid"], e["status"]) for e in entries], [
            ("r", "rotated"), ("p", "pending"), ("a", "active"), ("custom", "custom"), ("stale", "active")])
        self.assertEqual({kid: k.to_dict() for kid, k in registry._keys.items()}, before)

    def test_document_shape(self):
        for statuses in ([], [KeyStatus.COMPROMISED, KeyStatus.EXPIRED]):
            registry = KeyRegistry()
            for i, status in enumerate(statuses):
                registry.add_key(make_key(f"k{i}", status=status))
            before = dt.datetime.now(UTC)
            document = registry.export_jwks()
            self.assertEqual(list(document), ["keys", "generated_at"])
            self.assertEqual(document["keys"], [])
            self.assertTrue(document["generated_at"].endswith("+00:00"))
            self.assertGreaterEqual(dt.datetime.fromisoformat(document["generated_at"]), before)
            self.assertIsNot(registry.export_jwks(), document)

    def test_algorithm_that_is_not_text(self):
        registry = KeyRegistry()
        registry.add_key(make_key("k", algorithm=65))
        with self.assertRaisesRegex(TypeError, "Key 'k' has an algorithm that is not text: int"):
            registry.export_jwks()


class KeyIdTest(unittest.TestCase):
    def test_shape(self):
        for args, prefix, length in [((), "ks", 26), (("abc",), "abc", 27), (("",), "", 24),
                                     (("a-b",), "a-b", 27)]:
            with self.subTest(args=args):
                kid = generate_key_id(*args)
                self.assertEqual(len(kid), length)
                match = KEY_ID.match(kid)
                self.assertIsNotNone(match, kid)
                self.assertEqual(match["prefix"], prefix)
        kid = generate_key_id(prefix="ks")
        self.assertEqual((kid[2], kid[9]), ("-", "-"))

    def test_prefix_in_its_text_form(self):
        self.assertTrue(generate_key_id(7).startswith("7-"))
        self.assertTrue(generate_key_id("\ud800").startswith("\ud800-"))
        self.assertTrue(generate_key_id("a\x00b").startswith("a\x00b-"))
        self.assertTrue(generate_key_id(keys.KeyStatus.ACTIVE).startswith(f"{keys.KeyStatus.ACTIVE}-"))

    def test_distinct(self):
        ids = {generate_key_id() for _ in range(200)}
        self.assertEqual(len(ids), 200)

    def test_date_is_utc_whatever_the_local_zone(self):
        # Run under zones far ahead of and behind UTC; near a month's end one
        # of them lies in another month than UTC.
        script = ("import datetime as d, keys; u = d.datetime.now(d.timezone.utc); k = keys.generate_key_id(); "
                  "v = d.datetime.now(d.timezone.utc); print(k, u.strftime('%Y%m'), v.strftime('%Y%m'))")
        for zone in ("Etc/GMT-14", "Etc/GMT+12"):
            with self.subTest(zone=zone):
                env = dict(os.environ, TZ=zone)
                out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                                     text=True, check=True, timeout=60).stdout.split()
                self.assertIn(KEY_ID.match(out[0])["date"], out[1:])

    def test_module_names(self):
        public = sorted(n for n in vars(keys) if not n.startswith("_"))
        self.assertEqual(public, ["KeyAlgorithm", "KeyRegistry", "KeyStatus", "SigningKey", "generate_key_id"])


if __name__ == "__main__":
    unittest.main()
