import socket
import sys
import textwrap
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import shared_desktop  # noqa: E402,F401  (registers the fixture)
from probe import Probe  # noqa: E402

# Everything the stand-in default handler claims. It records what it is
# started with, so an address that slipped past the check would show up
# here whatever its scheme.
HANDLED_TYPES = ["x-scheme-handler/" + s for s in
                 ("https", "http", "mailto", "tel", "smb", "javascript", "ftp", "file", "data")] + ["text/plain"]


class Opener:
    """The desktop's default handler in a private home: a .desktop entry
    whose program appends its arguments, as a JSON list, to `record`, and
    the engine's rendering switch it inherited to `inherited_record`."""

    def __init__(self, env: dict, root: Path):
        self.record = root / "opened.jsonl"
        self.inherited_record = root / "inherited.jsonl"
        recorder = root / "record_args.py"
        recorder.write_text(textwrap.dedent(f"""\
            import json, os, sys
            with open({str(self.inherited_record)!r}, "a") as out:
                out.write(json.dumps(os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE")) + "\\n")
            with open(sys.argv[1], "a") as out:
                out.write(json.dumps(sys.argv[2:]) + "\\n")
            """))
        apps = Path(env["XDG_DATA_HOME"]) / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "qx-test-opener.desktop").write_text(textwrap.dedent(f"""\
            [Desktop Entry]
            Type=Application
            Name=Test opener
            Exec=/usr/bin/python3 {recorder} {self.record} %u
            MimeType={";".join(HANDLED_TYPES)};
            NoDisplay=true
            """))
        (Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{t}=qx-test-opener.desktop\n" for t in HANDLED_TYPES))

    def running(self) -> list[int]:
        """The handler's processes that are still running (which may not
        have written their call yet)."""
        found = []
        for entry in Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and str(self.record).encode() in (entry / "cmdline").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                continue
        return found

    def inherited(self) -> list:
        """The rendering switch each started handler saw (None: unset)."""
        import json
        if not self.inherited_record.exists():
            return []
        return [json.loads(line) for line in self.inherited_record.read_text().splitlines() if line]

    def calls(self) -> list[list[str]]:
        if not self.record.exists():
            return []
        import json
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]


@pytest.fixture
def home(shared_desktop):
    """The shared desktop's environment with a fresh home for one test."""
    env = shared_desktop.fresh_home()
    env["GDK_BACKEND"] = "x11"
    return env


@pytest.fixture
def opener(home, tmp_path):
    return Opener(home, tmp_path)


@pytest.fixture
def run_probe(home, tmp_path):
    started = []

    def start(html: str, windows: list[tuple[str, str]]) -> Probe:
        probe = Probe(home, tmp_path / f"probe-{len(started)}", html, windows)
        started.append(probe)
        return probe

    yield start
    for probe in started:
        probe.stop()


class PageServer:
    """A loopback HTTP server standing in for the remote server: it serves
    one page at /probe.html and logs every path asked for (also of a POST,
    as a page's beacon sends)."""

    def __init__(self):
        self.html = ""
        self.paths: list[str] = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                body = outer.html.encode() if self.path == "/probe.html" else b"<!doctype html><title>x</title>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                outer.paths.append(self.path)
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def page_server():
    server = PageServer()
    yield server
    server.close()


class TlsListener:
    """A loopback port that records the first bytes of every connection: a
    web view navigating to https://127.0.0.1:<port>/ shows up as a TLS
    handshake (first byte 0x16)."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.hellos: list[bytes] = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(10)
                try:
                    self.hellos.append(conn.recv(16))
                except OSError:
                    pass

    def close(self):
        self.sock.close()


@pytest.fixture
def tls_listener():
    listener = TlsListener()
    yield listener
    listener.close()
