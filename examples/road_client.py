"""The client step: KestovarClient against a stand-in of the service.

The real service lies out of reach here, so this step starts a small
stand-in on 127.0.0.1 (an ephemeral port, plain HTTP) that answers like the
service would, and points the client at it. Against the real service, leave
out `api_url`: the client then speaks HTTPS to the service's public address.
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import threading

from client import KestovarClient


class _StandInService(http.server.BaseHTTPRequestHandler):
    """Answers four of the service's paths; keeps "encrypted" data in memory."""

    vault = {}

    def do_GET(self):
        if self.path == "/api/v1/quantum/health":
            self._answer(200, {"status": "healthy", "backends": {"qrng": "up"}})
        else:
            self._answer(404, {"error": "not found"})

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if self.headers["X-API-Key"] != self.server.api_key:
            self._answer(401, {"error": "unknown API key"})
        elif self.path == "/api/v1/quantum/crypto/sign":
            digest = hashlib.sha3_512(base64.b64decode(body["message"])).digest()
            self._answer(200, {"signature": base64.b64encode(digest).decode(),
                               "key_id": body["key_id"] or "svc-sign-1",
                               "public_key": "-----BEGIN PUBLIC KEY-----\n...\n-----END PUBLIC KEY-----\n"})
        elif self.path == "/api/v1/quantum/crypto/encrypt":
            key_id = body["key_id"] or "svc-enc-" + secrets.token_hex(4)
            self.vault[key_id] = body["plaintext"]
            self._answer(200, {"ciphertext": "c2VhbGVk", "key_id": key_id, "iv": "aXY=", "tag": "dGFn"})
        elif self.path == "/api/v1/quantum/crypto/decrypt":
            self._answer(200, {"plaintext": self.vault[body["key_id"]]})
        else:
            self._answer(404, {"error": "not found"})

    def _answer(self, status, value):
        payload = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, *args):
        pass


def run(state):
    # The stand-in is on this machine: keep any configured proxy out of the way.
    os.environ["no_proxy"] = ",".join(filter(None, [os.environ.get("no_proxy"), "127.0.0.1"]))
    api_key = "demo-" + secrets.token_hex(8)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _StandInService)
    server.api_key = api_key
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        client = KestovarClient(api_key, "http://127.0.0.1:%d/" % server.server_address[1], timeout=5)
        print("health:", client.quantum_health())

        signed = client.quantum_sign(b"release 1.4.0 manifest")
        print("signed by service key", signed["key_id"], "signature", signed["signature"][:24] + "...")

        sealed = client.quantum_encrypt(b"quarterly report")
        plaintext = client.quantum_decrypt(sealed["ciphertext"], sealed["key_id"], sealed["iv"], sealed["tag"])
        print("encrypted under", sealed["key_id"], "and decrypted back:", plaintext)
        state["service_signature"] = signed
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
