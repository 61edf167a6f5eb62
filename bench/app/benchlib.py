"""Shared pieces of the whole-application benchmarks.

Every benchmark runs the real application and its baseline inside one
private desktop (tests/support/desktop.py: own X server, window manager,
session bus, unlocked keyring and throwaway HOME) against one stand-in RMM
server on loopback (tests/e2e/rmm_server.py); programs are started and
stopped, with every process below them, by tests/support/procs.py. Runs of the application and of
the baseline alternate (A B B A ...), so drift in the machine's load lands on
both; results are medians and ratios, never pass/fail on a time.
"""

from __future__ import annotations

import json
import os
import statistics
import sys
import time
from contextlib import contextmanager
from pathlib import Path
from typing import Iterable, Sequence

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from desktop import PrivateDesktop  # noqa: E402
from procs import Started, process_tree, stat_fields  # noqa: E402,F401  (process_tree: for the benchmarks)
from rmm_server import REPORT_JS, RmmServer  # noqa: E402

SERVICE = "com.tolvarine.qxrd"
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class BenchError(RuntimeError):
    """A benchmark could not run (a binary missing, a page never reported)."""


# -- binaries ------------------------------------------------------------------

def build_dir() -> Path:
    return Path(os.environ.get("QX_BUILD_DIR", ROOT / "build" / "release"))


def app_binary() -> Path:
    return build_dir() / "native" / "app" / "qx-remote-desktop"


def baseline_binary() -> Path:
    return build_dir() / "bench" / "app" / "bridge_baseline"


def shell_probe_binary() -> Path:
    """The real shell with the application's manifest, serving one page of
    the test's on the application's scheme (tests/builtins/probe_main.cpp)."""
    return build_dir() / "tests" / "builtins" / "qx_builtins_probe"


def credentials_probe_binary() -> Path:
    return build_dir() / "tests" / "credentials" / "qx-credentials-probe"


def fake_dri_library() -> Path:
    return build_dir() / "tests" / "e2e" / "libqx-fake-dri.so"


# -- rendering modes ---------------------------------------------------------------
# The application logs its rendering choice at debug level (domain qx-shell).
APP_ENV = {"G_MESSAGES_DEBUG": "qx-shell"}
# WebKit's own switch: MiniBrowser has no option for the acceleration policy.
NO_COMPOSITING_ENV = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def app_rendering_mode(log: str) -> str | None:
    """"never" or "default" from the application's log, None if not logged."""
    if "rendering: accelerated compositing off" in log:
        return "never"
    if "rendering: the engine's default acceleration" in log:
        return "default"
    return None


def forced_render_node_env(folder: Path) -> dict[str, str]:
    """Environment that shows the application a render node (the tests' shim),
    so it keeps the engine's default acceleration on a machine without one."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "renderD128").write_bytes(b"")
    return {"LD_PRELOAD": str(fake_dri_library()), "QX_TEST_DRI_DIR": str(folder)}


def require(*paths: Path) -> None:
    missing = [str(p) for p in paths if not p.exists()]
    if missing:
        raise BenchError("missing: " + ", ".join(missing) +
                         " (cmake --build build/release --target qx-remote-desktop bridge_baseline qx_builtins_probe qx-credentials-probe qx-fake-dri -j2)")


# -- pages ---------------------------------------------------------------------

def _page(title: str, script: str) -> str:
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title></head>"
            f"<body><p>{title}</p><script>{REPORT_JS}\n{script}</script></body></html>")


# Reports once the page has loaded, with the page's own view of the load:
# timeOrigin (wall clock, ms) is when this document's navigation started.
LOADED_JS = """
addEventListener('load', () => {
  const nav = performance.getEntriesByType('navigation')[0] || {};
  report({arrived: location.pathname, time_origin: performance.timeOrigin,
          response_end: nav.responseEnd, dom_content_loaded: nav.domContentLoadedEventStart,
          load: performance.now(), bridge: typeof window.__QXRD__ === 'object'});
});
"""


def script_page(title: str, script: str) -> str:
    return _page(title, script)


def loaded_page(title: str) -> str:
    return _page(title, LOADED_JS)


# A control page that runs one queued job at a time and reports it before it
# asks for the next, so nothing of its own is in flight while a job is timed.
# Channel: ?ch=NAME, else "app" inside the application, else "raw".
SEQUENTIAL_CONTROL_JS = """
const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
const channel = new URLSearchParams(location.search).get('ch') ||
                (typeof window.__QXRD__ === 'object' ? 'app' : 'raw');
(async () => {
  await report({ready: channel, href: location.href});
  for (;;) {
    let job = null;
    try {
      const r = await fetch('/next?ch=' + encodeURIComponent(channel));
      if (r.status === 200) job = await r.json();
    } catch (e) {
      await new Promise(res => setTimeout(res, 200));
      continue;
    }
    if (!job) continue;
    let out;
    try {
      out = {job: job.id, ok: true, value: await new AsyncFunction(job.js)()};
    } catch (e) {
      out = {job: job.id, ok: false, error: String(e)};
    }
    if (out.ok && out.value === undefined) out.value = null;
    await report(out);
  }
})();
"""


def control_page(title: str) -> str:
    return _page(title, SEQUENTIAL_CONTROL_JS)


# -- the stand-in server, with arrival times -------------------------------------

class _Stamped(list):
    """A list that notes time.monotonic() as each item is appended."""

    def __init__(self):
        super().__init__()
        self.times: list[float] = []

    def append(self, item):
        self.times.append(time.monotonic())
        if isinstance(item, dict):
            item["_at"] = self.times[-1]
        super().append(item)


class BenchServer(RmmServer):
    """RmmServer whose requests and reports carry their arrival time
    (reports as report["_at"], time.monotonic())."""

    def __init__(self):
        super().__init__()
        # A program stopped mid-request (a favicon, a long poll) is expected
        # here; its broken pipe is not worth a traceback.
        self._httpd.handle_error = lambda request, address: None
        self.reset()

    def reset(self) -> None:
        with self._cond:
            self.requests = _Stamped()
            self.reports = _Stamped()
            self.jobs.clear()

    def request_time(self, path: str, method: str = "GET") -> float | None:
        with self._cond:
            for (m, p), t in zip(self.requests, self.requests.times):
                if m == method and p.split("?", 1)[0] == path:
                    return t
        return None

    def job(self, channel: str, js: str, timeout: float = 120.0):
        """Runs `js` (an async function body) in the control page on
        `channel`; its value, or BenchError with the page's error."""
        report = self.run(channel, js, timeout)
        if not report.get("ok"):
            raise BenchError(f"job on {channel!r} failed: {report.get('error')}")
        return report.get("value")

    def wait(self, predicate, what: str, timeout: float = 60.0) -> dict:
        report = self.wait_report(predicate, timeout)
        if report is None:
            raise BenchError(f"timed out after {timeout:g} s waiting for {what}")
        return report


# -- processes -------------------------------------------------------------------

def process_kind(pid: int) -> str:
    """ui, web, network, sandbox (bwrap, xdg-dbus-proxy) or the program name."""
    try:
        argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return "gone"
    program = os.path.basename(argv[0].decode(errors="replace")) if argv and argv[0] else "?"
    if program in ("qx-remote-desktop", "MiniBrowser", "bridge_baseline", "qx_builtins_probe", "qx-credentials-probe"):
        return "ui"
    if program == "WebKitWebProcess":
        return "web"
    if program == "WebKitNetworkProcess":
        return "network"
    if program in ("bwrap", "xdg-dbus-proxy"):
        return "sandbox"
    return program


def start_ticks(pid: int) -> int | None:
    fields = stat_fields(pid)
    return int(fields[19]) if fields and len(fields) > 19 else None


def cpu_seconds(pid: int) -> float | None:
    """User + system CPU time of all the process's threads so far (10 ms steps)."""
    fields = stat_fields(pid)
    if not fields or len(fields) < 13:
        return None
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_ns(pid: int) -> int:
    """CPU time of the process's live threads in ns (schedstat): finer than
    cpu_seconds(), but a thread that has ended no longer counts."""
    total = 0
    try:
        tasks = list(Path(f"/proc/{pid}/task").iterdir())
    except OSError:
        return 0
    for task in tasks:
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def tree_cpu_ns(root: int) -> dict[str, int]:
    """CPU time (ns) of the process tree by process kind (see process_kind)."""
    by_kind: dict[str, int] = {}
    for pid in process_tree(root):
        kind = process_kind(pid)
        by_kind[kind] = by_kind.get(kind, 0) + cpu_ns(pid)
    return by_kind


def memory_of(pid: int) -> dict[str, int] | None:
    """Pss, Rss, USS (private clean + dirty) and anonymous pages in KiB from
    smaps_rollup."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    values: dict[str, int] = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
            values[parts[0][:-1]] = int(parts[1])
    return {"pss": values.get("Pss", 0), "rss": values.get("Rss", 0),
            "uss": values.get("Private_Clean", 0) + values.get("Private_Dirty", 0),
            "anon": values.get("Anonymous", 0)}


def tree_memory(root: int) -> dict:
    """Memory of the whole process tree: totals and one row per process."""
    rows = []
    for pid in process_tree(root):
        mem = memory_of(pid)
        if mem is not None:
            rows.append({"pid": pid, "kind": process_kind(pid), **mem})
    totals = {k: sum(r[k] for r in rows) for k in ("pss", "rss", "uss", "anon")}
    return {**totals, "processes": rows}


class Launched(Started):
    """One started program (output in a log in the desktop's home); stop()
    ends it and every process below it, and waits until all are gone, so
    that the next run starts on a quiet machine."""

    def __init__(self, desk: PrivateDesktop, argv: Sequence[str | os.PathLike], log_name: str,
                 env: dict[str, str] | None = None, **popen):
        super().__init__(argv, {**desk.env, **(env or {})},
                         Path(desk.home) / "logs" / f"{log_name}-{time.monotonic_ns()}.log", **popen)


# -- the desktop --------------------------------------------------------------------

def store_server_url(desk: PrivateDesktop, url: str) -> None:
    result = desk.secret_tool("store", "--label", "qx bench server_url", "service", SERVICE,
                              "account", "server_url", input=url.encode())
    if result.returncode != 0:
        raise BenchError("secret-tool store failed: " + result.stderr.decode(errors="replace"))


@contextmanager
def bench_session():
    """A private desktop and a stand-in server whose URL is stored as the
    application's server, so the application opens its dashboard at start."""
    with PrivateDesktop(display=True, window_manager=True, keyring=True) as desk, BenchServer() as server:
        store_server_url(desk, server.url())
        yield desk, server


def settle(seconds: float = 0.5) -> None:
    """A pause between runs: the previous run's processes are gone, let the
    page cache and the X server go quiet too."""
    time.sleep(seconds)


def interleaved(names: Sequence[str], runs: int) -> Iterable[tuple[int, str]]:
    """(run, name) in A B, B A, A B ... order."""
    for i in range(runs):
        for name in (names if i % 2 == 0 else list(reversed(names))):
            yield i, name


# -- figures ----------------------------------------------------------------------

def median(values: Sequence[float]) -> float:
    return statistics.median(values) if values else float("nan")


def ratio(a: float, b: float) -> float:
    return a / b if b else float("nan")


def spread(values: Sequence[float]) -> str:
    if not values:
        return "-"
    return f"{min(values):.3g}..{max(values):.3g}"


def print_table(headers: Sequence[str], rows: Sequence[Sequence[str]], out=sys.stdout) -> None:
    widths = [max(len(str(h)), *(len(str(r[i])) for r in rows)) for i, h in enumerate(headers)]
    line = "  ".join(str(h).ljust(w) for h, w in zip(headers, widths))
    print(line, file=out)
    print("  ".join("-" * w for w in widths), file=out)
    for row in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)), file=out)


def write_json(path: str | None, data) -> None:
    if path:
        Path(path).write_text(json.dumps(data, indent=2, default=str))


def progress(text: str) -> None:
    print(text, file=sys.stderr, flush=True)
