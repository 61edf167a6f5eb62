"""A stand-in RMM server on loopback for the end-to-end tests.

It serves pages that tests register by path, records every request, and
collects what pages report back by POSTing JSON to /report.
"""

from __future__ import annotations

import base64
import hashlib
import json
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_plus


class RmmServer:
    """`port` 0 picks a free port; `tls` = (certificate file, key file) serves
    HTTPS. A page may be a callable, asked for the body on every request.
    Paths in `basic_auth` answer 401 (Basic) until a request carries the
    Authorization header; every such header is kept in `authorizations`."""

    def __init__(self, host: str = "127.0.0.1", port: int = 0, tls: tuple[str, str] | None = None):
        self.requests: list[tuple[str, str]] = []
        self.reports: list[dict] = []
        self.pages: dict[str, str | tuple[str, bytes]] = {}  # path -> HTML, or (content type, bytes)
        # path -> (content type, bytes): media and other files, with byte
        # ranges as media players ask for them.
        self.files: dict[str, tuple[str, bytes]] = {}
        # path -> address answered with "302 Found"; path -> seconds to wait
        # before answering.
        self.redirects: dict[str, str] = {}
        self.delays: dict[str, float] = {}
        self.basic_auth: set[str] = set()
        # path -> function(handler) that writes the whole answer itself
        # (status, headers, body), for answers pages cannot describe.
        self.handlers: dict = {}
        # path -> (seconds, text): a WebSocket that sends one text message
        # that long after it opened, as a server answers a page's request.
        self.sockets: dict[str, tuple[float, str]] = {}
        self.authorizations: list[str] = []
        self.jobs: dict[str, list[dict]] = {}
        self._next_job = 0
        # A channel's jobs go to the newest document on it, and there to its
        # latest poll: channel -> document; channel -> (document, poll); the
        # documents seen so far; channel -> (document, poll, job) for the job
        # a poll took that its document has not yet confirmed.
        self._channel_document: dict[str, str] = {}
        self._channel_poll: dict[str, tuple[str, int]] = {}
        self._documents: set[str] = set()
        self._unconfirmed: dict[str, tuple[str, int, dict]] = {}
        self._cond = threading.Condition()
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):  # keep test output quiet
                pass

            def _record(self):
                with server._cond:
                    server.requests.append((self.command, self.path))
                    server._cond.notify_all()

            def do_GET(self):
                self._record()
                path = self.path.split("?", 1)[0]
                if path == "/next":
                    return self._next_job()
                if path in server.delays:
                    time.sleep(server.delays[path])
                if path in server.sockets and self.headers.get("Upgrade", "").lower() == "websocket":
                    return self._socket(*server.sockets[path])
                if path in server.handlers:
                    return server.handlers[path](self)
                if path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[path])
                    self.send_header("Content-Length", "0")
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    return
                if path in server.basic_auth:
                    given = self.headers.get("Authorization")
                    if given is None:
                        self.send_response(401)
                        self.send_header("WWW-Authenticate", 'Basic realm="stand-in RMM"')
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    with server._cond:
                        server.authorizations.append(given)
                        server._cond.notify_all()
                if path in server.files:
                    return self._file(*server.files[path])
                body = server.pages.get(path)
                if body is None:
                    body = server.pages.get("*", "<!doctype html><title>stand-in</title><p>stand-in RMM server</p>")
                if callable(body):
                    body = body()
                # A page is HTML text, or (content type, bytes).
                content_type = "text/html; charset=utf-8"
                if isinstance(body, tuple):
                    content_type, body = body
                data = body if isinstance(body, bytes) else body.encode()
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def _socket(self, seconds, text):
                key = self.headers.get("Sec-WebSocket-Key", "")
                accept = base64.b64encode(hashlib.sha1(
                    (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
                self.wfile.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                  f"Connection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n").encode())
                self.wfile.flush()
                time.sleep(seconds)
                data = text.encode()
                length = bytes([len(data)]) if len(data) < 126 else bytes([126]) + len(data).to_bytes(2, "big")
                self.wfile.write(bytes([0x81]) + length + data)
                self.wfile.flush()
                self.close_connection = True
                # Until the page closes it (or a while has passed).
                self.connection.settimeout(30)
                try:
                    self.rfile.read(2)
                except OSError:
                    pass

            def _file(self, content_type, data):
                start, end = 0, len(data) - 1
                wanted = self.headers.get("Range", "")
                if wanted.startswith("bytes="):
                    first, _, last = wanted[6:].split(",")[0].partition("-")
                    start = int(first) if first else max(0, len(data) - int(last))
                    end = int(last) if first and last else len(data) - 1
                    end = min(end, len(data) - 1)
                    self.send_response(206)
                    self.send_header("Content-Range", f"bytes {start}-{end}/{len(data)}")
                else:
                    self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Accept-Ranges", "bytes")
                self.send_header("Content-Length", str(end - start + 1))
                self.end_headers()
                self.wfile.write(data[start:end + 1])

            def _next_job(self):
                query = self.path.split("?", 1)[1] if "?" in self.path else ""
                fields = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
                channel = unquote_plus(fields.get("ch", ""))
                # Pages of this server name their document, number their
                # polls and say which job they last received; a poll without
                # them takes whatever is queued.
                document = fields.get("doc")
                poll = int(fields.get("n", "0") or 0)
                took = int(fields.get("took", "0") or 0)
                deadline = time.monotonic() + 1.0
                job = None
                with server._cond:
                    if document is not None:
                        server._adopt(channel, document)
                        server._take_poll(channel, document, poll, took)
                    while True:
                        if document is not None and server._channel_poll.get(channel) != (document, poll):
                            # An old document, or a poll its page has given
                            # up: it gets nothing.
                            left = deadline - time.monotonic()
                            if left <= 0:
                                break
                            server._cond.wait(left)
                            continue
                        queue = server.jobs.get(channel)
                        if queue:
                            job = queue.pop(0)
                            if document is not None:
                                server._unconfirmed[channel] = (document, poll, job)
                            break
                        left = deadline - time.monotonic()
                        if left <= 0:
                            break
                        server._cond.wait(left)
                if job is None:
                    self.send_response(204)
                    self.end_headers()
                    return
                data = json.dumps(job).encode()
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except OSError:
                    # The page gave up this request (a navigation stops a
                    # page's loads): the job waits for its next one.
                    with server._cond:
                        unconfirmed = server._unconfirmed.get(channel)
                        # (Unless the page's next poll has put it back.)
                        if document is None or (unconfirmed and unconfirmed[2] is job):
                            if document is not None:
                                del server._unconfirmed[channel]
                            server.jobs.setdefault(channel, []).insert(0, job)
                            server._cond.notify_all()

            def do_POST(self):
                self._record()
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length)
                try:
                    payload = json.loads(raw or b"null")
                except ValueError:
                    payload = {"unparsed": raw.decode(errors="replace")}
                with server._cond:
                    if isinstance(payload, dict) and isinstance(payload.get("ready"), str) \
                            and isinstance(payload.get("document"), str):
                        server._adopt(payload["ready"], payload["document"])
                    server.reports.append(payload)
                    server._cond.notify_all()
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "content-type")
                self.send_header("Access-Control-Allow-Methods", "POST, GET")
                self.end_headers()

        self._httpd = ThreadingHTTPServer((host, port), Handler)
        self._httpd.daemon_threads = True
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            # A client that refuses the certificate fails the handshake in
            # accept(); the server just goes on.
            self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self.port = self._httpd.server_address[1]
        self.origin = f"{'https' if tls else 'http'}://{host}:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

    def _adopt(self, channel: str, document: str):
        """A document seen for the first time is its channel's newest (under
        the lock)."""
        if document not in self._documents:
            self._documents.add(document)
            self._channel_document[channel] = document
            self._cond.notify_all()

    def _take_poll(self, channel: str, document: str, poll: int, took: int):
        """Makes a poll of the channel's newest document its current one; a
        job that the document's earlier poll took but never received (the
        page gave that request up) goes back to the front of the queue
        (under the lock)."""
        if self._channel_document.get(channel) != document:
            return
        current = self._channel_poll.get(channel)
        if current and current[0] == document and current[1] >= poll:
            return
        self._channel_poll[channel] = (document, poll)
        unconfirmed = self._unconfirmed.get(channel)
        if unconfirmed and unconfirmed[0] == document:
            del self._unconfirmed[channel]
            if unconfirmed[2]["id"] != took:
                self.jobs.setdefault(channel, []).insert(0, unconfirmed[2])
        self._cond.notify_all()

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._httpd.shutdown()
        self._httpd.server_close()

    def url(self, path: str = "/") -> str:
        return self.origin + path

    def wait_request(self, path: str, timeout: float = 30.0, method: str = "GET") -> bool:
        deadline = time.monotonic() + timeout
        with self._cond:
            while not any(m == method and p.split("?", 1)[0] == path for m, p in self.requests):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(left)
        return True

    def count(self, path: str, method: str = "GET") -> int:
        with self._cond:
            return sum(1 for m, p in self.requests if m == method and p.split("?", 1)[0] == path)

    def run(self, channel: str, js: str, timeout: float = 30.0):
        """Runs `js` (the body of an async function with `api` and `invoke`
        in scope) in the page that polls `channel`; gives its report:
        {"ok": True, "value": v} or {"ok": False, "error": text}."""
        with self._cond:
            self._next_job += 1
            job_id = self._next_job
            self.jobs.setdefault(channel, []).append({"id": job_id, "js": js})
            self._cond.notify_all()
        report = self.wait_report(lambda r: r.get("job") == job_id, timeout)
        assert report is not None, f"no page on channel {channel!r} ran job {job_id}"
        return {k: v for k, v in report.items() if k != "job"}

    def start(self, channel: str, js: str) -> int:
        """Queues `js` without waiting; wait_job(id) collects its report."""
        with self._cond:
            self._next_job += 1
            job_id = self._next_job
            self.jobs.setdefault(channel, []).append({"id": job_id, "js": js})
            self._cond.notify_all()
        return job_id

    def wait_job(self, job_id: int, timeout: float = 60.0):
        report = self.wait_report(lambda r: r.get("job") == job_id, timeout)
        assert report is not None, f"job {job_id} did not report"
        return {k: v for k, v in report.items() if k != "job"}

    def wait_report(self, predicate, timeout: float = 30.0):
        """The first report for which predicate(report) holds, or None."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)


# Script for probe pages: `report(obj)` posts to the server the page came from.
REPORT_JS = """
function report(obj) {
  return fetch('/report', {method: 'POST', headers: {'content-type': 'application/json'},
                           body: JSON.stringify(obj)});
}
function settle(promise, ms) {
  return Promise.race([
    promise.then(v => ({ok: true, value: v}), e => ({ok: false, error: String(e)})),
    new Promise(r => setTimeout(() => r({noreply: true}), ms)),
  ]);
}
"""


def probe_page(body_js: str, title: str = "probe") -> str:
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title></head>"
            f"<body><script>{REPORT_JS}\n(async () => {{\n{body_js}\n}})();</script></body></html>")


CONTROL_JS = """
const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
async function controlLoop(channel) {
  // This document's name: the server gives the channel's jobs to the newest
  // document only, and there to its latest poll.
  const doc = performance.timeOrigin.toFixed(3) + '-' + Math.random().toString(36).slice(2);
  report({ready: channel, document: doc, href: location.href, global: typeof window.__QXRD__});
  let poll = 0, took = 0;
  for (;;) {
    let job = null;
    try {
      const query = new URLSearchParams({ch: channel, doc, n: String(++poll), took: String(took)});
      const r = await fetch('/next?' + query);
      if (r.status === 200) job = await r.json();
    } catch (e) {
      await new Promise(res => setTimeout(res, 200));
      continue;
    }
    if (!job) continue;
    took = job.id;
    const api = window.__QXRD__;
    const invoke = api ? api.core.invoke : undefined;
    // Jobs run concurrently so that one waiting call never holds up another.
    (async () => {
      let out;
      try {
        out = {job: job.id, ok: true, value: await new AsyncFunction('api', 'invoke', job.js)(api, invoke)};
      } catch (e) {
        out = {job: job.id, ok: false, error: String(e)};
      }
      if (out.ok && out.value === undefined) out.value = null;
      await report(out);
    })();
  }
}
"""


def control_page(channel: str, title: str = "control") -> str:
    """A page that runs the scripts queued for `channel` with RmmServer.run."""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title></head>"
            f"<body><p>{title}</p><script>{REPORT_JS}\n{CONTROL_JS}\ncontrolLoop({json.dumps(channel)});"
            f"</script></body></html>")
