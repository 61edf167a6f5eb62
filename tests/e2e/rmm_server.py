"""A stand-in RMM server on loopback for the end-to-end tests.

It serves pages that tests register by path, records every request, and
collects what pages report back by POSTing JSON to /report.
"""

from __future__ import annotations

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class RmmServer:
    def __init__(self, host: str = "127.0.0.1"):
        self.requests: list[tuple[str, str]] = []
        self.reports: list[dict] = []
        self.pages: dict[str, str] = {}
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
                body = server.pages.get(path)
                if body is None:
                    body = server.pages.get("*", "<!doctype html><title>stand-in</title><p>stand-in RMM server</p>")
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                self._record()
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length)
                try:
                    payload = json.loads(raw or b"null")
                except ValueError:
                    payload = {"unparsed": raw.decode(errors="replace")}
                with server._cond:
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

        self._httpd = ThreadingHTTPServer((host, 0), Handler)
        self._httpd.daemon_threads = True
        self.port = self._httpd.server_address[1]
        self.origin = f"http://{host}:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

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
