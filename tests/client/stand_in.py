"""A local stand-in for the Kestovar service, for the client tests.

It listens on 127.0.0.1 only (an ephemeral port), records each request's
method, path, headers and body, and answers as the test scripts it per path:
status, body, header lines and, optionally, an event to wait for before
answering. Paths without a script get 200 and {"ok": true}.
"""
import http.server
import json
import os
import shutil
import ssl
import subprocess
import threading
from dataclasses import dataclass, field

# Requests made by these tests must reach the stand-in itself, never a proxy.
for _name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
    os.environ.pop(_name, None)

# Longest time a held answer waits; only reached when a test forgets to let go.
HOLD_LIMIT = 10.0


@dataclass
class Recorded:
    method: str
    path: str
    headers: list  # (name, value) pairs as received
    body: bytes

    def header(self, name):
        """Every value sent under `name` (case-insensitive)."""
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def members(self):
        """The JSON body as (name, value) pairs, in the order sent."""
        return json.loads(self.body, object_pairs_hook=list)


@dataclass
class Answer:
    status: int = 200
    reason: str = None  # the status line's reason phrase; None for the usual one
    body: object = b'{"ok": true}'  # bytes, a JSON value, or a callable giving one
    hold: threading.Event = None
    headers: dict = field(default_factory=dict)
    raw_head: bytes = b""  # header lines sent exactly as given, after `headers`
    arrived: threading.Event = field(default_factory=threading.Event)

    def payload(self):
        body = self.body() if callable(self.body) else self.body
        return body if isinstance(body, bytes) else json.dumps(body).encode()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        # The request line as sent: self.path has leading "//" folded into "/".
        target = self.requestline.split(" ")[1]
        answer = self.server.stand_in._record(
            Recorded(self.command, target, list(self.headers.items()), body))
        answer.arrived.set()
        if answer.hold is not None:
            answer.hold.wait(HOLD_LIMIT)
        payload = answer.payload()
        try:
            self.send_response(answer.status, answer.reason)
            for name, value in answer.headers.items():
                self.send_header(name, value)
            if answer.raw_head:
                self.flush_headers()
                self.wfile.write(answer.raw_head)
            if answer.status not in (204, 304):
                self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if answer.status not in (204, 304):
                self.wfile.write(payload)
        except OSError:
            pass  # the client gave up (time-outs, error answers it stops reading)
        # The client never reuses a connection; waiting for another request on
        # it would only meet the client's reset.
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = _serve

    def log_message(self, *args):
        pass


class StandIn:
    """Use as a context manager; `url` is the base URL to hand to the client."""

    def __init__(self, tls=None):
        self._lock = threading.Lock()
        self._answers = {}
        self.requests = []
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._server.daemon_threads = True
        self._server.stand_in = self
        scheme = "http"
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
            scheme = "https"
        self.url = f"{scheme}://127.0.0.1:{self._server.server_address[1]}"
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True)

    def answer(self, path, **kwargs):
        """Scripts the answer for `path`; returns it (see Answer)."""
        scripted = Answer(**kwargs)
        with self._lock:
            self._answers[path] = scripted
        return scripted

    def _record(self, request):
        with self._lock:
            self.requests.append(request)
            return self._answers.get(request.path, Answer())

    def only_request(self):
        with self._lock:
            assert len(self.requests) == 1, f"expected one request, got {self.requests}"
            return self.requests[0]

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        with self._lock:
            for scripted in self._answers.values():
                if scripted.hold is not None:
                    scripted.hold.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()


def openssl(*args):
    """Runs the openssl command with `args`; returns its output, or None when
    openssl is not installed."""
    command = shutil.which("openssl")
    if command is None:
        return None
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([command, *args], check=True, capture_output=True, text=True, env=env).stdout


def self_signed_certificate(folder, name="127.0.0.1", alt_name="IP:127.0.0.1"):
    """Makes a certificate for `name` (subjectAltName `alt_name`) with the
    openssl command; returns (certificate path, key path), or None when
    openssl is not installed."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    made = openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=" + name,
                   "-addext", "subjectAltName=" + alt_name)
    return None if made is None else (cert, key)
