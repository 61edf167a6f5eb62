#!/usr/bin/python3
"""The real work: session windows showing a live remote screen, against
MiniBrowser (at its defaults, and in the application's rendering mode) and
Chromium --app where it is installed.

The remote screen is a real one: an Xtigervnc display (its own X server and
VNC server on loopback) whose screen remote_screen animates, websockify in
front of it, and Debian's noVNC client (vnc_lite.html with the client's own
modules) served by the stand-in server from its own origin, as the session
page. The page carries a small probe ahead of the client: it notes its
first script, the WebSocket's creation and opening, and every remote frame
that reaches the screen's canvas (read back from the frame number that
remote_screen draws in the screen's corner, after the canvas is drawn and at
the next animation frame).

  app          the application with the stand-in server stored: its
               dashboard (a control page) calls open_rd_window for the
               session page, one window after another
  mb           MiniBrowser --enable-sandbox at its defaults, on the same
               dashboard, whose page calls window.open
  mb-same      the same MiniBrowser in the application's rendering mode
               (WEBKIT_DISABLE_COMPOSITING_MODE=1 where the application
               turns compositing off)
  chromium     chromium --app on the same dashboard, window.open (where
               installed)
  base         (--base-build DIR) another build of the application, the
               same way: the build before a change, in the same rotation
  app-env      (--app-env NAME=VALUE ...) the application with these
               variables set as well (an engine setting tried out)

Figures (medians over runs; ratios against the same run's baselines):
  open, first window    open_rd_window (or window.open) to the first remote
                        frame drawn, the first session window of a run
  open, later windows   the same for the 2nd and later windows, each after a
                        moment of idleness
  (breakdown)           first script, the client's scripts fetched (the
                        last one's responseEnd), WebSocket created (the
                        scripts compiled and run), WebSocket open, first
                        frame
  frames per second     distinct remote frames drawn in the first window
                        while the remote screen animates (--fps, default 60)
  CPU per frame         the whole process tree's CPU over the same seconds,
                        divided by those frames
  latency               from remote_screen drawing a frame (synced with its
                        X server) to the page seeing it on its canvas

Session files (noVNC's modules) are served with Cache-Control max-age, as a
server serves its static files; the session page itself is not cached.

Technician's day (--day): ten session windows each showing the live remote
screen for --day-minutes (default 10), all closed, the same again, closed:
the UI process's private memory (Anonymous, smaps_rollup) before, with the
windows open and after each cycle, and the tree's CPU, against Chromium
--app with the same windows.

    /usr/bin/python3 bench/app/remote_bench.py [--runs 3] [--windows 3] [--seconds 6]
        [--only app,mb,mb-same,chromium] [--base-build DIR] [--app-env NAME=VALUE] [--box PX] [--fps N] [--day] [--day-windows 10] [--day-minutes 10] [--json FILE]
"""

from __future__ import annotations

import argparse
import json
import mimetypes
import os
import shutil
import socket
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

import benchlib as bl

NOVNC = Path("/usr/share/novnc")
XTIGERVNC = shutil.which("Xtigervnc") or "/usr/bin/Xtigervnc"
WEBSOCKIFY = shutil.which("websockify") or "/usr/bin/websockify"
CHROMIUM = shutil.which("chromium")
SCREEN_SIZE = (1280, 720)
TARGET_OPEN = 0.90
TARGET_FPS = 1.00
FRAME_BITS = 22
STATIC_CACHE = "max-age=3600"


def remote_screen_binary() -> Path:
    return bl.build_dir() / "bench" / "app" / "remote_screen"


# The probe, ahead of the client's module: it keeps the window's title (the
# client would put the remote desktop's name there), notes the WebSocket and
# reads the frame number from the canvas after each draw.
PROBE_JS = """
(() => {
  const q = new URLSearchParams(location.search);
  const key = q.get('k');
  const title = q.get('title') || 'Session';
  const now = () => performance.timeOrigin + performance.now();
  document.title = title;
  Object.defineProperty(document, 'title', {configurable: true, get: () => title, set: () => {}});
  report({key, first_script: now()});
  const Native = window.WebSocket;
  window.WebSocket = function (...args) {
    const ws = new Native(...args);
    const created = now();
    // The client's scripts: when the last of them had arrived.
    const scripts = performance.getEntriesByType('resource').filter(e => e.name.endsWith('.js'));
    const fetched = performance.timeOrigin + Math.max(0, ...scripts.map(e => e.responseEnd));
    ws.addEventListener('open', () => report({key, ws_created: created, ws_open: now(), scripts_fetched: fetched,
                                              scripts: scripts.length}));
    return ws;
  };
  window.WebSocket.prototype = Native.prototype;
  Object.assign(window.WebSocket, {CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3});
  const BITS = %(bits)d, BLOCK = 8;
  let last = -1, scheduled = false, first = true, pending = [];
  function read(canvas) {
    if (canvas.width < BLOCK * (BITS + 2) || canvas.height < BLOCK) return -1;
    const px = canvas.getContext('2d').getImageData(0, BLOCK / 2, BLOCK * (BITS + 2), 1).data;
    const on = i => px[(i * BLOCK + BLOCK / 2) * 4] > 127;
    if (!on(0) || on(1)) return -1;
    let n = 0;
    for (let i = 0; i < BITS; i++) n = n * 2 + (on(i + 2) ? 1 : 0);
    return n;
  }
  function check() {
    scheduled = false;
    const canvas = document.querySelector('#screen canvas');
    if (!canvas) return;
    const n = read(canvas);
    if (n <= 0 || n === last) return;
    last = n;
    const t = now();
    if (first) {
      first = false;
      report({key, first_frame: t, frame: n});
    }
    pending.push([n, t]);
  }
  const hook = (name) => {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      const result = original.apply(this, args);
      if (!scheduled && this.canvas.isConnected) {
        scheduled = true;
        requestAnimationFrame(check);
      }
      return result;
    };
  };
  ['drawImage', 'putImageData', 'fillRect'].forEach(hook);
  setInterval(() => { if (pending.length) report({key, frames: pending.splice(0)}); }, 500);
})();
"""


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port: int, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), 0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise bl.BenchError(f"{what} never listened on port {port}")


class RemoteScreen:
    """Xtigervnc with remote_screen drawing on it and websockify in front:
    the WebSocket port is `ws_port`; `drawn[n]` is when frame n was drawn
    (wall clock, ms)."""

    def __init__(self, desk, fps: float, box: int = 160):
        self.desk = desk
        self.fps = fps
        self.box = box
        self.drawn: dict[int, float] = {}
        self.last = 0
        self._lock = threading.Lock()
        self._started: list = []

    def __enter__(self):
        number = next(n for n in range(150, 400) if not Path(f"/tmp/.X11-unix/X{n}").exists()
                      and not Path(f"/tmp/.X{n}-lock").exists())
        self.display = f":{number}"
        self.rfb_port = free_port()
        width, height = SCREEN_SIZE
        vnc = bl.Launched(self.desk, [XTIGERVNC, self.display, "-rfbport", str(self.rfb_port), "-SecurityTypes",
                                      "None", "-localhost", "-nolisten", "tcp", "-AlwaysShared",
                                      "-geometry", f"{width}x{height}", "-depth", "24"], "xtigervnc")
        self._started.append(vnc)
        wait_port(self.rfb_port, 30, "Xtigervnc")
        self.animator = bl.Launched(self.desk, [remote_screen_binary(), "animate", "--fps", str(self.fps),
                                     "--box", str(self.box)],
                                    "remote-screen", {"DISPLAY": self.display},
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._started.append(self.animator)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.ws_port = free_port()
        ws = bl.Launched(self.desk, [WEBSOCKIFY, f"127.0.0.1:{self.ws_port}", f"127.0.0.1:{self.rfb_port}"],
                         "websockify")
        self._started.append(ws)
        wait_port(self.ws_port, 30, "websockify")
        deadline = time.monotonic() + 30
        while not self.drawn and time.monotonic() < deadline:
            time.sleep(0.05)
        if not self.drawn:
            raise bl.BenchError("remote_screen drew nothing: " + self.animator.log_tail())
        return self

    def __exit__(self, *exc):
        for started in reversed(self._started):
            started.stop()

    def _read(self):
        for line in self.animator.proc.stdout:
            parts = line.split()
            if len(parts) == 3 and parts[0] == b"frame":
                with self._lock:
                    n = int(parts[1])
                    self.drawn[n] = float(parts[2])
                    self.last = n

    def _say(self, line: str) -> None:
        self.animator.proc.stdin.write(line.encode() + b"\n")
        self.animator.proc.stdin.flush()

    def run(self) -> None:
        self._say("run")

    def pause(self) -> None:
        self._say("pause")

    def drawn_at(self, n: int) -> float | None:
        with self._lock:
            return self.drawn.get(n)

    def processes(self) -> list[int]:
        return [s.pid for s in self._started]


def serve_client(server) -> None:
    """noVNC's files under /novnc/, the session page with the probe."""
    def static(data: bytes, content_type: str):
        def answer(handler):
            handler.send_response(200)
            handler.send_header("Content-Type", content_type)
            handler.send_header("Content-Length", str(len(data)))
            handler.send_header("Cache-Control", STATIC_CACHE)
            handler.end_headers()
            handler.wfile.write(data)
        return answer

    for path in NOVNC.rglob("*"):
        if path.is_file():
            kind = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
            if path.suffix == ".js":
                kind = "text/javascript"
            server.handlers["/novnc/" + path.relative_to(NOVNC).as_posix()] = static(path.read_bytes(), kind)
    page = (NOVNC / "vnc_lite.html").read_text()
    probe = f"<script>{bl.REPORT_JS}\n{PROBE_JS % {'bits': FRAME_BITS}}</script>"
    page = page.replace("<head>", "<head>\n" + probe, 1)
    server.handlers.pop("/novnc/vnc_lite.html", None)
    server.pages["/novnc/vnc_lite.html"] = page


def session_url(server, screen: RemoteScreen, key: str, title: str) -> str:
    query = urllib.parse.urlencode({"host": "127.0.0.1", "port": screen.ws_port, "path": "websockify",
                                    "k": key, "title": title})
    return server.url("/novnc/vnc_lite.html?" + query)


APP_VARIANTS = ("app", "base", "app-env")


def open_js(variant: str, url: str, label: str, title: str) -> str:
    if variant in APP_VARIANTS:
        args = {"label": label, "url": url, "title": title}
        call = f"await window.__QXRD__.core.invoke('open_rd_window', {json.dumps(args)});"
    else:
        call = f"window.__opened = (window.__opened || []); window.__opened.push(window.open({json.dumps(url)}));"
    return f"const t0 = performance.timeOrigin + performance.now();\n{call}\nreturn t0;"


class Variants:
    def __init__(self, desk, chosen: list[str], base_build: str | None = None,
                 app_env: dict[str, str] | None = None):
        self.desk = desk
        self.app_env = app_env or {}
        self.chosen = chosen
        self.base_binary = Path(base_build) / "native" / "app" / "qx-remote-desktop" if base_build else None
        self.same_env: dict[str, str] = {}
        self.mode: str | None = None
        self.chromium_dir = Path(desk.home) / "chromium-profile"

    def launch(self, name: str, dashboard: str) -> bl.Launched:
        if name == "app":
            return bl.Launched(self.desk, [bl.app_binary()], "app", bl.APP_ENV)
        if name == "app-env":
            return bl.Launched(self.desk, [bl.app_binary()], "app-env", {**bl.APP_ENV, **self.app_env})
        if name == "base":
            return bl.Launched(self.desk, [self.base_binary], "base", bl.APP_ENV)
        if name in ("mb", "mb-same"):
            env = self.same_env if name == "mb-same" else {}
            return bl.Launched(self.desk, [bl.MINIBROWSER, "--enable-sandbox",
                                           "--javascript-can-open-windows-automatically=true",
                                           f"{dashboard}?ch={name}"], name, env)
        argv = [CHROMIUM, f"--app={dashboard}?ch=chromium", f"--user-data-dir={self.chromium_dir}",
                "--no-first-run", "--no-default-browser-check", "--disable-popup-blocking",
                "--password-store=basic"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        return bl.Launched(self.desk, argv, "chromium")

    def learn_mode(self, app_log: str) -> None:
        if self.mode is None:
            self.mode = bl.app_rendering_mode(app_log)
            self.same_env = dict(bl.NO_COMPOSITING_ENV) if self.mode == "never" else {}


def frames_of(server, key: str) -> list[tuple[int, float]]:
    with server._cond:
        reports = [r for r in server.reports if r.get("key") == key and "frames" in r]
    return [(int(n), float(t)) for r in reports for n, t in r["frames"]]


def stream(server, screen: RemoteScreen, run: bl.Launched, key: str, seconds: float) -> dict:
    """The remote screen animates for `seconds` (after one to warm up):
    frames drawn in the window `key`, the tree's CPU, the latency."""
    screen.run()
    time.sleep(1.0)
    cpu0 = sum(bl.tree_cpu_ns(run.pid).values())
    wall0 = time.time() * 1000
    time.sleep(seconds)
    cpu1 = sum(bl.tree_cpu_ns(run.pid).values())
    wall1 = time.time() * 1000
    screen.pause()
    # The last frame drawn reaches the page too (the screen then stays as it
    # is); the page reports twice a second.
    last = screen.last
    server.wait(lambda r: r.get("key") == key and "frames" in r and r["frames"][-1][0] >= last,
                "the frames of the streaming window", 30)
    frames = [(n, t) for n, t in frames_of(server, key) if wall0 <= t <= wall1]
    latencies = [t - screen.drawn_at(n) for n, t in frames if screen.drawn_at(n) is not None]
    count = len(frames)
    return {
        "fps": count / ((wall1 - wall0) / 1000),
        "cpu_ms_per_frame": (cpu1 - cpu0) / 1e6 / count if count else float("nan"),
        "cpu_share": (cpu1 - cpu0) / 1e9 / ((wall1 - wall0) / 1000),
        "latency_ms": bl.median(latencies),
        "frames": count,
    }


def one_run(desk, server, screen, variants: Variants, name: str, windows: int, seconds: float,
            idle: float) -> dict:
    server.reset()
    run = variants.launch(name, server.url("/dashboard"))
    channel = "app" if name in APP_VARIANTS else name
    opens = []
    streamed = None
    try:
        server.wait(lambda r: r.get("ready") == channel, f"{name}: the dashboard", 60)
        time.sleep(idle)
        for n in range(1, windows + 1):
            key = f"{name}-{n}-{time.monotonic_ns()}"
            url = session_url(server, screen, key, f"Session {n}")
            t0 = server.job(channel, open_js(name, url, f"rd-{n}", f"Session {n}"))
            first = server.wait(lambda r, k=key: r.get("key") == k and "first_frame" in r,
                                f"{name}: session {n}'s first remote frame", 60)
            script = server.wait(lambda r, k=key: r.get("key") == k and "first_script" in r, "first script", 5)
            ws = server.wait(lambda r, k=key: r.get("key") == k and "ws_open" in r, "the WebSocket", 5)
            opens.append({
                "first_frame_s": (first["first_frame"] - t0) / 1000,
                "first_script_s": (script["first_script"] - t0) / 1000,
                "scripts_fetched_s": (ws["scripts_fetched"] - t0) / 1000,
                "ws_created_s": (ws["ws_created"] - t0) / 1000,
                "ws_open_s": (ws["ws_open"] - t0) / 1000,
            })
            if n == 1 and seconds > 0:
                streamed = stream(server, screen, run, key, seconds)
            time.sleep(idle)
        if name == "app":
            variants.learn_mode(run.log())
    finally:
        run.stop()
    return {"opens": opens, "stream": streamed}


STEPS = ("first_script_s", "scripts_fetched_s", "ws_created_s", "ws_open_s", "first_frame_s")


def measure(desk, server, runs: int = 3, windows: int = 3, seconds: float = 6.0, idle: float = 2.5,
            fps: float = 60.0, only: list[str] | None = None, base_build: str | None = None,
            box: int = 160, app_env: dict[str, str] | None = None) -> dict:
    chosen = [v for v in (only or ["app", "mb", "mb-same", "chromium"]) if v != "chromium" or CHROMIUM]
    if base_build:
        chosen.append("base")
    if app_env:
        chosen.append("app-env")
    bl.require(bl.app_binary(), bl.MINIBROWSER, remote_screen_binary(), Path(XTIGERVNC), Path(WEBSOCKIFY),
               NOVNC / "vnc_lite.html")
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    serve_client(server)
    variants = Variants(desk, chosen, base_build, app_env)
    samples: dict[str, list[dict]] = {name: [] for name in chosen}
    with RemoteScreen(desk, fps, box) as screen:
        # The application first: its log tells the rendering mode mb-same copies.
        order = (["app"] if "app" in chosen else []) + [v for v in chosen if v != "app"]
        for i, name in bl.interleaved(order, runs):
            result = one_run(desk, server, screen, variants, name, windows, seconds, idle)
            samples[name].append(result)
            s = result["stream"] or {}
            bl.progress(f"remote screen: run {i + 1}/{runs} {name}: first frame "
                        + " ".join(f"{o['first_frame_s']:.3f}" for o in result["opens"])
                        + f" s; {s.get('fps', float('nan')):.1f} frames/s, "
                        f"{s.get('cpu_ms_per_frame', float('nan')):.1f} ms CPU/frame, "
                        f"latency {s.get('latency_ms', float('nan')):.1f} ms")
            bl.settle()
    medians = {}
    for name in chosen:
        runs_of = samples[name]
        firsts = [r["opens"][0] for r in runs_of if r["opens"]]
        laters = [o for r in runs_of for o in r["opens"][1:]]
        streams = [r["stream"] for r in runs_of if r["stream"]]
        medians[name] = {
            "first": {k: bl.median([o[k] for o in firsts]) for k in STEPS},
            "later": {k: bl.median([o[k] for o in laters]) for k in STEPS},
            **{k: bl.median([s[k] for s in streams]) for k in ("fps", "cpu_ms_per_frame", "cpu_share", "latency_ms")},
        }
    return {"app_env": app_env or {}, "runs": runs, "windows": windows, "seconds": seconds, "remote_fps": fps, "box": box, "mode": variants.mode,
            "same_env": variants.same_env, "samples": samples, "medians": medians}


def summary_rows(r: dict) -> list[list[str]]:
    m = r["medians"]
    rows = []
    if "app" not in m:
        return rows
    app = m["app"]
    peers = [p for p in ("chromium", "mb", "mb-same", "base", "app-env") if p in m]

    def row(label, value, unit, fmt, peer, target):
        if peer not in m:
            return
        theirs = value(m[peer])
        if theirs != theirs and value(app) != value(app):  # nan: not measured (--seconds 0)
            return
        rows.append([label, f"{value(app):{fmt}} {unit}", f"{peer} {theirs:{fmt}} {unit}",
                     f"{bl.ratio(value(app), theirs):.3f}", target, f"{r['runs']} runs"])

    for peer in peers:
        row("remote screen, first window: open to first frame", lambda x: x["first"]["first_frame_s"], "s", ".3f",
            peer, f"<= {TARGET_OPEN:.2f}" if peer == "chromium" else "")
        row("remote screen, later windows: open to first frame", lambda x: x["later"]["first_frame_s"], "s", ".3f",
            peer, f"<= {TARGET_OPEN:.2f}" if peer == "chromium" else "")
    for peer in peers:
        row("remote frames per second", lambda x: x["fps"], "", ".1f", peer,
            f">= {TARGET_FPS:.2f}" if peer == "mb-same" else "")
        row("CPU per remote frame (whole tree)", lambda x: x["cpu_ms_per_frame"], "ms", ".1f", peer,
            "<= 1.00" if peer == "mb-same" else "")
        row("remote change to the page's canvas", lambda x: x["latency_ms"], "ms", ".1f", peer, "")
    return rows


def print_report(r: dict) -> None:
    print(f"\nRemote screen (noVNC over websockify to Xtigervnc at {r['remote_fps']:g} frames/s, a {r['box']} px box "
          f"moving; {r['runs']} runs, "
          f"{r['windows']} windows each, {r['seconds']:g} s of streaming in the first; application rendering "
          f"mode {r['mode']}, mb-same env {r['same_env'] or 'none'}; medians; times from the open call, s)")
    rows = []
    for name, m in r["medians"].items():
        for which in ("first", "later"):
            o = m[which]
            rows.append([name, which] + [f"{o[k]:.3f}" for k in STEPS]
                        + ([f"{m['fps']:.1f}", f"{m['cpu_ms_per_frame']:.1f}", f"{m['cpu_share'] * 100:.0f} %",
                            f"{m['latency_ms']:.1f}"] if which == "first" else ["", "", "", ""]))
    bl.print_table(["variant", "window", "first script", "scripts fetched", "WebSocket made", "WebSocket open", "first frame",
                    "frames/s", "CPU ms/frame", "CPU share", "latency ms"], rows)


# -- a technician's day ------------------------------------------------------------

def ui_anon(pid: int) -> int:
    mem = bl.memory_of(pid)
    return mem["anon"] if mem else 0


def windows_titled(desk, prefix: str) -> list[str]:
    out = subprocess.run(["xdotool", "search", "--name", f"^{prefix}"], env=desk.env, capture_output=True,
                         text=True, timeout=30)
    return out.stdout.split()


def day_cycle(desk, server, screen, run, name: str, channel: str, windows: int, minutes: float, cycle: int) -> dict:
    keys = []
    for n in range(1, windows + 1):
        key = f"day-{name}-{cycle}-{n}-{time.monotonic_ns()}"
        keys.append(key)
        title = f"Day {cycle} session {n}"
        server.job(channel, open_js(name, session_url(server, screen, key, title), f"rd-day-{n}", title))
        server.wait(lambda r, k=key: r.get("key") == k and "first_frame" in r, f"{name}: day window {n}", 60)
    screen.run()
    cpu0 = sum(bl.tree_cpu_ns(run.pid).values())
    began = time.monotonic()
    wall0 = time.time() * 1000
    samples = []
    while time.monotonic() - began < minutes * 60:
        time.sleep(min(10.0, max(0.1, minutes * 60 - (time.monotonic() - began))))
        samples.append(ui_anon(run.pid))
    cpu1 = sum(bl.tree_cpu_ns(run.pid).values())
    wall1 = time.time() * 1000
    screen.pause()
    open_anon = ui_anon(run.pid)
    tree_open = bl.tree_memory(run.pid)
    frames = 0
    for key in keys:
        frames += len([1 for _, t in frames_of(server, key) if wall0 <= t <= wall1])
    for wid in windows_titled(desk, f"Day {cycle} session"):
        desk.run([remote_screen_binary(), "close", wid], capture_output=True, timeout=30)
    deadline = time.monotonic() + 60
    while windows_titled(desk, f"Day {cycle} session") and time.monotonic() < deadline:
        time.sleep(0.2)
    left = len(windows_titled(desk, f"Day {cycle} session"))
    return {"open_anon_kib": open_anon, "during_anon_kib": samples, "tree_open_pss_kib": tree_open["pss"],
            "tree_open_processes": len(tree_open["processes"]), "tree_cpu_share": (cpu1 - cpu0) / 1e9 / ((wall1 - wall0) / 1000),
            "fps_per_window": frames / windows / ((wall1 - wall0) / 1000), "left_open": left}


def technician_day(desk, server, windows: int = 10, minutes: float = 10.0, settle_s: float = 8.0,
                   fps: float = 60.0, only: list[str] | None = None) -> dict:
    chosen = [v for v in (only or ["app", "chromium"]) if v != "chromium" or CHROMIUM]
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    serve_client(server)
    variants = Variants(desk, chosen)
    results = {}
    with RemoteScreen(desk, fps) as screen:
        for name in chosen:
            server.reset()
            run = variants.launch(name, server.url("/dashboard"))
            channel = name
            try:
                server.wait(lambda r: r.get("ready") == channel, f"{name}: the dashboard", 60)
                time.sleep(settle_s)
                before = ui_anon(run.pid)
                cycles = []
                after = []
                for cycle in (1, 2):
                    cycles.append(day_cycle(desk, server, screen, run, name, channel, windows, minutes, cycle))
                    time.sleep(settle_s)
                    after.append(ui_anon(run.pid))
                    bl.progress(f"technician's day: {name} cycle {cycle}: UI anonymous {before / 1024:.1f} MiB "
                                f"before, {cycles[-1]['open_anon_kib'] / 1024:.1f} open, {after[-1] / 1024:.1f} after; "
                                f"tree CPU {cycles[-1]['tree_cpu_share'] * 100:.0f} % of a core")
            finally:
                run.stop()
            results[name] = {"before_anon_kib": before, "after_anon_kib": after, "cycles": cycles}
            bl.settle()
    return {"windows": windows, "minutes": minutes, "results": results}


def print_day(d: dict) -> None:
    print(f"\nTechnician's day ({d['windows']} session windows live for {d['minutes']:g} min, closed, again; "
          "UI process Anonymous, smaps_rollup)")
    rows = []
    for name, r in d["results"].items():
        before = r["before_anon_kib"]
        for i, (c, after) in enumerate(zip(r["cycles"], r["after_anon_kib"]), 1):
            rows.append([name, str(i), f"{before / 1024:.1f}", f"{c['open_anon_kib'] / 1024:.1f}",
                         f"{(c['open_anon_kib'] - before) / d['windows'] / 1024:.2f}",
                         f"{after / 1024:.1f}", f"{bl.ratio(after, before):.3f}",
                         f"{c['tree_open_pss_kib'] / 1024:.0f}", str(c["tree_open_processes"]),
                         f"{c['tree_cpu_share'] * 100:.0f} %", f"{c['fps_per_window']:.1f}",
                         f"{bl.ratio(c['tree_cpu_share'] * 1000, c['fps_per_window'] * d['windows']):.1f}",
                         str(c["left_open"])])
    bl.print_table(["variant", "cycle", "before MiB", "open MiB", "per window MiB", "after MiB", "after/before",
                    "tree PSS open MiB", "processes", "tree CPU", "frames/s/window", "CPU ms/frame",
                    "left open"], rows)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="runs of each (default 3)")
    parser.add_argument("--windows", type=int, default=3, help="session windows per run (default 3)")
    parser.add_argument("--seconds", type=float, default=6.0, help="seconds of streaming measured (default 6)")
    parser.add_argument("--idle", type=float, default=2.5, help="seconds idle before each window (default 2.5)")
    parser.add_argument("--fps", type=float, default=60.0, help="frames per second the remote screen draws")
    parser.add_argument("--box", type=int, default=160, help="size of the moving box in px (default 160)")
    parser.add_argument("--only", help="comma-separated subset of app, mb, mb-same, chromium")
    parser.add_argument("--base-build", metavar="DIR", help="also run the application of this build folder")
    parser.add_argument("--app-env", action="append", metavar="NAME=VALUE", default=[],
                        help="also run the application with this variable set (repeatable)")
    parser.add_argument("--day", action="store_true", help="the technician's day instead")
    parser.add_argument("--day-windows", type=int, default=10)
    parser.add_argument("--day-minutes", type=float, default=10.0)
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    only = [v.strip() for v in options.only.split(",")] if options.only else None
    with bl.bench_session() as (desk, server):
        if options.day:
            result = technician_day(desk, server, options.day_windows, options.day_minutes, fps=options.fps,
                                    only=only)
            print_day(result)
        else:
            result = measure(desk, server, options.runs, options.windows, options.seconds, options.idle,
                             options.fps, only, options.base_build, options.box,
                             dict(e.split("=", 1) for e in options.app_env))
            print_report(result)
            bl.print_table(["benchmark", "application", "baseline", "ratio", "target", "runs"], summary_rows(result))
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
