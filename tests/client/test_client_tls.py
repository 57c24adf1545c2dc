"""Which certificates KestovarClient trusts: libcurl's own store, or the CA
file and folder that SSL_CERT_FILE and SSL_CERT_DIR name, exactly where the
host's urllib.request.urlopen trusts them; the peer and its host name are
always checked. Each case runs in a child process with an environment of the
test's making, since a machine may set these variables for every process."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from stand_in import StandIn, openssl, self_signed_certificate

# Prints the outcome of one request by the client, then of one by urllib with
# the host's default context, made afresh (urlopen alone keeps the first one).
REQUESTS = textwrap.dedent("""
    import os, ssl, sys, urllib.error, urllib.request
    from client import KestovarClient

    def outcome(call):
        try:
            call()
        except urllib.error.URLError as error:
            return "refused" if "certificate" in str(error.reason).lower() else repr(error.reason)
        return "ok"

    url = sys.argv[1]
    for change in sys.argv[2:]:
        exec(change)  # a change of the environment before the requests
        print(outcome(lambda: KestovarClient("k", url, 10).get_stats()),
              outcome(lambda: urllib.request.urlopen(url + "/api/v1/customers/stats", timeout=10,
                                                     context=ssl.create_default_context()).read()))
""")


def run_child(url, environment, *changes):
    """The lines the child prints for one request after each change (a
    statement it runs), the client's outcome then urllib's."""
    env = {k: v for k, v in os.environ.items() if k not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}
    env.update(environment)
    child = subprocess.run([sys.executable, "-c", REQUESTS, url, *(changes or ["pass"])],
                           capture_output=True, text=True, env=env, timeout=60)
    if child.returncode != 0:
        raise AssertionError(child.stderr)
    return child.stdout.splitlines()


class TrustTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.own = self_signed_certificate(cls.folder)
        if cls.own is None:
            shutil.rmtree(cls.folder)
            raise unittest.SkipTest("the openssl command is not installed")
        cls.by_name = self_signed_certificate(cls.folder, "localhost", "DNS:localhost")
        # A CA folder as OpenSSL reads one: each certificate under its subject hash.
        cls.hashed = os.path.join(cls.folder, "hashed")
        os.mkdir(cls.hashed)
        digest = openssl("x509", "-hash", "-noout", "-in", cls.own[0]).strip()
        shutil.copy(cls.own[0], os.path.join(cls.hashed, digest + ".0"))
        cls.unhashed = os.path.join(cls.folder, "unhashed")
        os.mkdir(cls.unhashed)
        shutil.copy(cls.own[0], cls.unhashed)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_trust_follows_the_variables_as_in_urllib(self):
        own = self.own[0]
        missing = os.path.join(self.folder, "missing.pem")
        cases = [
            ("neither variable", {}, "refused"),
            ("both empty", {"SSL_CERT_FILE": "", "SSL_CERT_DIR": ""}, "refused"),
            ("the file", {"SSL_CERT_FILE": own}, "ok"),
            ("the hashed folder", {"SSL_CERT_DIR": self.hashed}, "ok"),
            ("the folder in a list", {"SSL_CERT_DIR": self.unhashed + ":" + self.hashed}, "ok"),
            ("an unreadable file, then the folder", {"SSL_CERT_FILE": missing, "SSL_CERT_DIR": self.hashed}, "ok"),
            ("an empty file, then the folder", {"SSL_CERT_FILE": "", "SSL_CERT_DIR": self.hashed}, "ok"),
            ("a folder without hashed names", {"SSL_CERT_DIR": self.unhashed}, "refused"),
            ("another certificate", {"SSL_CERT_FILE": self.by_name[0]}, "refused"),
            ("the file and another folder", {"SSL_CERT_FILE": own, "SSL_CERT_DIR": self.unhashed}, "ok"),
        ]
        with StandIn(tls=self.own) as service:
            for what, environment, expected in cases:
                with self.subTest(what):
                    self.assertEqual(run_child(service.url, environment), [f"{expected} {expected}"])
            # Only the requests that got through reached the service.
            self.assertEqual(len(service.requests), 2 * sum(e == "ok" for _, _, e in cases))

    def test_a_trusted_certificate_for_another_name_is_refused(self):
        with StandIn(tls=self.by_name) as service:
            trusted = {"SSL_CERT_FILE": self.by_name[0]}
            self.assertEqual(run_child(service.url.replace("127.0.0.1", "localhost"), trusted), ["ok ok"])
            self.assertEqual(run_child(service.url, trusted), ["refused refused"])
            self.assertEqual(len(service.requests), 2)

    def test_variables_are_read_at_each_request(self):
        changes = [
            "pass",
            f"os.environ['SSL_CERT_FILE'] = {self.own[0]!r}",
            "del os.environ['SSL_CERT_FILE']",
            f"os.environ['SSL_CERT_DIR'] = {self.hashed!r}",
        ]
        with StandIn(tls=self.own) as service:
            self.assertEqual(run_child(service.url, {}, *changes),
                             ["refused refused", "ok ok", "refused refused", "ok ok"])


if __name__ == "__main__":
    unittest.main()
