"""Runs qx_builtins_probe (tests/builtins/probe_main.cpp) and follows what
its pages report."""

from __future__ import annotations

import json
import os
import queue
import subprocess
import threading
import time
from pathlib import Path

PROBE = os.environ.get("QX_BUILTINS_PROBE") or str(
    Path(__file__).resolve().parents[3] / "build" / "release" / "tests" / "builtins" / "qx_builtins_probe")

# Shared by every probe page: `steps[label]` runs in the window with that
# label (`steps['*']` in any other), with these helpers in scope.
PRELUDE = r"""
const Q = window.__QXRD__;
const invoke = (name, args) => Q.core.invoke(name, args);
const report = (data) => invoke('probe_report', data);
const wait = (key) => invoke('probe_wait', { key });
async function attempt(name, args) {
  try { return { ok: true, value: await invoke(name, args) }; }
  catch (e) { return { ok: false, error: String(e) }; }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Polls a query until it gives `expected` (or the test gives up on the run).
async function until(name, args, expected) {
  for (;;) {
    const r = await attempt(name, args);
    if (!r.ok || JSON.stringify(r.value) === JSON.stringify(expected)) return r;
    await sleep(50);
  }
}
"""

RUNNER = r"""
(async () => {
  const label = await invoke('probe_label');
  const step = steps[label] || steps['*'];
  if (!step) return;
  try { await step(label); }
  catch (e) { await report({ crashed: String((e && e.stack) || e) }); }
})();
"""

WAIT_SECONDS = 60


def page(steps_js: str, body: str = "") -> str:
    """A probe page: `body` markup, then the steps (a JS object literal)."""
    return ("<!doctype html>\n<meta charset=\"utf-8\">\n<title>probe</title>\n<body>\n" + body +
            "\n<script>\n" + PRELUDE + "\nconst steps = " + steps_js + ";\n" + RUNNER + "</script>\n</body>\n")


class Probe:
    def __init__(self, env: dict, workdir: Path, html: str, windows: list[tuple[str, str]]):
        """`windows`: (label, "page:index.html" or an address) in creation order."""
        workdir.mkdir(parents=True, exist_ok=True)
        page_file = workdir / "probe.html"
        page_file.write_text(html)
        args = [PROBE, "--page", str(page_file)]
        for label, target in windows:
            args += ["--window", f"{label}={target}"]
        self.stderr_path = workdir / "probe.stderr"
        self._stderr = open(self.stderr_path, "wb")
        # The shell's debug lines join the reports on standard output.
        env = {**env, "G_MESSAGES_DEBUG": env.get("G_MESSAGES_DEBUG", "qx-shell")}
        self.env = env
        self.proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, text=True, bufsize=1)
        self.lines: list[dict] = []
        self._queue: queue.Queue = queue.Queue()
        self._eof = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            try:
                line = json.loads(raw)
            except json.JSONDecodeError:
                # GLib's debug lines (G_MESSAGES_DEBUG) share standard output,
                # in the order they were written.
                line = {"kind": "log", "text": raw.rstrip("\n")}
            self._queue.put(line if isinstance(line, dict) else {"kind": "log", "text": raw.rstrip("\n")})
        self._queue.put(None)

    def _pump(self, timeout: float):
        """Takes the next line into `lines`, waiting up to `timeout`."""
        if self._eof:
            time.sleep(timeout)
            return
        try:
            line = self._queue.get(timeout=timeout)
        except queue.Empty:
            return
        if line is None:
            self._eof = True
        else:
            self.lines.append(line)

    def wait_for(self, predicate, what: str, timeout: float = WAIT_SECONDS) -> dict:
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            for line in self.lines[seen:]:
                if predicate(line):
                    return line
            seen = len(self.lines)
            remaining = deadline - time.monotonic()
            if remaining <= 0 or (self._eof and self._queue.empty()):
                raise AssertionError(f"waited in vain for {what}; lines so far:\n" +
                                     "\n".join(json.dumps(l) for l in self.lines) +
                                     f"\nstderr:\n{self.stderr()}")
            self._pump(min(remaining, 0.2))

    def report(self, label: str, key: str, timeout: float = WAIT_SECONDS) -> dict:
        """The data of the first report from `label` that holds `key`."""
        line = self.wait_for(lambda l: l.get("kind") == "report" and l.get("label") == label
                             and isinstance(l.get("data"), dict) and (key in l["data"] or "crashed" in l["data"]),
                             f"a report with {key!r} from {label!r}", timeout)
        assert "crashed" not in line["data"], line["data"]["crashed"]
        return line["data"]

    def reports(self, label: str, key: str) -> list[dict]:
        """Every report from `label` holding `key` that has arrived so far."""
        return [l["data"] for l in self.lines if l.get("kind") == "report" and l.get("label") == label
                and isinstance(l.get("data"), dict) and key in l["data"]]

    def origin_of(self, label: str) -> str:
        line = self.wait_for(lambda l: l.get("kind") == "report" and l.get("label") == label, f"a report from {label!r}")
        return line["origin"]

    def closed(self, label: str, timeout: float = WAIT_SECONDS) -> dict:
        return self.wait_for(lambda l: l.get("kind") == "closed" and l.get("label") == label,
                             f"window {label!r} to close", timeout)

    def log_count(self, text: str) -> int:
        """How many debug lines so far hold `text`."""
        return sum(1 for l in self.lines if l.get("kind") == "log" and text in l["text"])

    def wait_log_count(self, text: str, count: int, timeout: float = WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while self.log_count(text) < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or (self._eof and self._queue.empty()):
                raise AssertionError(f"waited in vain for {count} debug lines with {text!r}; stderr:\n{self.stderr()}")
            self._pump(min(remaining, 0.2))

    def logged(self, text: str, timeout: float = WAIT_SECONDS) -> int:
        """Waits for a debug line holding `text`; its place among all lines."""
        line = self.wait_for(lambda l: l.get("kind") == "log" and text in l["text"], f"a debug line with {text!r}",
                             timeout)
        return self.lines.index(line)

    def send(self, command: dict):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def release(self, key: str, value=None):
        self.send({"release": key, "value": value})

    def watch(self, label: str):
        self.send({"watch": label})

    def stderr(self) -> str:
        self._stderr.flush()
        return self.stderr_path.read_text(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(15)
        self._stderr.close()
