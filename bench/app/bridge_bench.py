#!/usr/bin/python3
"""Bridge round trip, like for like: a page awaiting command replies in a
loop, against a bare WebKit page doing the same over a raw script message.

Rounds alternate (A B B A ...); a round is N awaited calls timed in the page
with performance.now(), nothing else of the page's in flight meanwhile.
Besides the in-page time, the CPU time the program's whole process tree used
during the round (schedstat) gives CPU per call, which the machine's other
load disturbs much less. Three comparisons, each a ratio of medians:

  (a) resolving    own: await __QXRD__.core.invoke('app.version') from the
                   application's own page (qxrd://localhost/, in
                   qx_builtins_probe: the real shell with the application's
                   manifest, serving the bench's page on the application's
                   scheme, since the application's own pages are compiled in)
                   against raw: await window.webkit.messageHandlers.bench
                   .postMessage('ping') in bridge_baseline, answered at once.
                   Target <= 1.10.
  (b) rejecting    app: await invoke('qx_bench_no_such_command') from a
                   server page (the application's dashboard), rejected with
                   "Command ... not found", against raw-bridge-js: the raw
                   handler behind a copy of the bridge's page-side invoke
                   (JSON call with a 64-character key, settling on the reply
                   text), which rejects with the same text. Target <= 1.05.
  (c) keyring      keyring: await invoke('get_recent_machine') from the
                   server page, against keyring-alone: the same setting read
                   through the same store, one call at a time, timed inside
                   qx-credentials-probe (session mode). Target <= 1.20.

With --explain: raw-sandbox, the raw loop with bridge_baseline's web process
in bubblewrap, as the application's are.

    /usr/bin/python3 bench/app/bridge_bench.py [--calls 2000] [--rounds 7] [--keyring-calls 50] [--explain]
"""

from __future__ import annotations

import argparse
import json
import queue
import subprocess
import threading
from pathlib import Path

import benchlib as bl

TARGETS = {"own": 1.10, "app": 1.05, "keyring": 1.20}
# What each measured loop is compared with.
BASELINE_OF = {"own": "raw", "app": "raw-bridge-js", "keyring": "keyring-alone"}
UNKNOWN_COMMAND = "qx_bench_no_such_command"


def loop_js(call: str, calls: int, setup: str = "") -> str:
    """An async function body: `calls` awaited calls of `call`; per-call
    time and the last outcome (value or rejection text)."""
    return f"""
{setup}
const n = {calls};
let last = null, failed = 0;
const t0 = performance.now();
for (let i = 0; i < n; i++) {{
  try {{ last = await {call}; }} catch (e) {{ last = String(e); failed++; }}
}}
const t1 = performance.now();
return {{ms: t1 - t0, n, failed, last: String(last)}};
"""


NOT_FOUND = f"Command {UNKNOWN_COMMAND} not found"
# What the application sends back for an unknown command; the baselines
# answer with the same text.
REPLY_TEXT = "e" + NOT_FOUND
# The page side of the application's invoke (encode the call as JSON with a
# 64-character key, settle on the reply's kind, reject with its text) over
# the raw handler: what the page does, without the native routing.
BRIDGE_JS_SETUP = """
const handler = window.webkit.messageHandlers.bench;
const post = handler.postMessage.bind(handler);
const KEY = '%s';
const stringify = JSON.stringify, parse = JSON.parse;
function settle(reply) {
  if (reply.charCodeAt(0) === 101) throw reply.slice(1);
  return parse(reply.slice(1));
}
function invoke(name, args) {
  let message;
  try {
    message = stringify({ k: KEY, c: String(name), a: args === undefined ? {} : args });
  } catch (e) {
    return Promise.reject(String(e));
  }
  return post(message).then(settle);
}
""" % ("0" * 64)

# name: (channel, call expression, setup, which calls reject ("all" or "none"),
#        the last outcome expected, or None for any)
LOOPS = {
    "app": ("app", f"window.__QXRD__.core.invoke('{UNKNOWN_COMMAND}')", "", "all", NOT_FOUND),
    "raw": ("raw", "window.webkit.messageHandlers.bench.postMessage('ping')", "", "none", REPLY_TEXT),
    "raw-bridge-js": ("raw", f"invoke('{UNKNOWN_COMMAND}')", BRIDGE_JS_SETUP, "all", NOT_FOUND),
    "raw-sandbox": ("raw-sandbox", "window.webkit.messageHandlers.bench.postMessage('ping')", "", "none",
                    REPLY_TEXT),
    "keyring": ("app", "window.__QXRD__.core.invoke('get_recent_machine')", "", "none", None),
}

RECENT_MACHINE = "https://rmm.example.com/session/17"

# The application's own page for (a): rounds are released by the bench
# through the probe's probe_wait and reported through probe_report.
OWN_PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>own page</title></head><body><script>
(async () => {
  const invoke = window.__QXRD__.core.invoke;
  for (let round = 0; ; round++) {
    const n = await invoke('probe_wait', {key: 'round-' + round});
    if (!n) break;
    let last = null, failed = 0;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) {
      try { last = await invoke('app.version'); } catch (e) { last = String(e); failed++; }
    }
    const t1 = performance.now();
    await invoke('probe_report', {round, ms: t1 - t0, n, failed, last: String(last)});
  }
})();
</script></body></html>
"""


class OwnPage:
    """qx_builtins_probe showing OWN_PAGE in a window labelled main."""

    def __init__(self, desk):
        page = Path(desk.home) / "bench-own-page.html"
        page.write_text(OWN_PAGE)
        self.run = bl.Launched(desk, [bl.shell_probe_binary(), "--page", page, "--window", "main=page:/index.html"],
                               "own-page", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._reports: queue.Queue = queue.Queue()
        self._round = 0
        self.version = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.run.proc.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if message.get("kind") == "report":
                self._reports.put(message.get("data"))
            elif message.get("kind") == "error":
                self._reports.put({"error": message.get("text")})

    def loop(self, calls: int) -> dict:
        key = f"round-{self._round}"
        self._round += 1
        self.run.proc.stdin.write(json.dumps({"release": key, "value": calls}).encode() + b"\n")
        self.run.proc.stdin.flush()
        try:
            report = self._reports.get(timeout=300)
        except queue.Empty:
            raise bl.BenchError("the own page never reported; log:\n" + self.run.log_tail()) from None
        self.version = self.version or report.get("last")
        if "error" in report or report.get("failed") or report.get("last") != self.version:
            raise bl.BenchError(f"bridge own: unexpected outcome {report}")
        return report


class KeyringAlone:
    """qx-credentials-probe in session mode: the setting read through the
    same store, timed inside the probe (one connection for all reads)."""

    def __init__(self, desk):
        self.run = bl.Launched(desk, [bl.credentials_probe_binary(), "session"], "keyring-alone",
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def loop(self, calls: int) -> dict:
        request = json.dumps({"command": "read", "target": "recent_machine_url"}).encode() + b"\n"
        total_us = 0
        last = None
        for _ in range(calls):
            self.run.proc.stdin.write(request)
            self.run.proc.stdin.flush()
            line = self.run.proc.stdout.readline()
            if not line:
                raise bl.BenchError("the credentials probe ended; log:\n" + self.run.log_tail())
            answer = json.loads(line)
            total_us += answer["elapsed_us"]
            last = answer.get("value")
        if last != RECENT_MACHINE:
            raise bl.BenchError(f"bridge keyring-alone: unexpected value {last!r}")
        return {"ms": total_us / 1000.0, "n": calls}


def run_loop(server, name: str, calls: int) -> dict:
    channel, call, setup, failures, last = LOOPS[name]
    value = server.job(channel, loop_js(call, calls, setup), timeout=300)
    want_failed = value["n"] if failures == "all" else 0
    if value["failed"] != want_failed or (last is not None and value["last"] != last):
        raise bl.BenchError(f"bridge {name}: unexpected outcome {value}")
    return value


def measure(desk, server, calls: int = 2000, rounds: int = 7, keyring_calls: int = 50,
            explain: bool = False) -> dict:
    bl.require(bl.app_binary(), bl.baseline_binary(), bl.shell_probe_binary(), bl.credentials_probe_binary())
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    started: list[bl.Launched] = []
    stored = desk.secret_tool("store", "--label", "qx bench recent_machine_url", "service", bl.SERVICE,
                              "account", "recent_machine_url", input=RECENT_MACHINE.encode())
    if stored.returncode != 0:
        raise bl.BenchError("secret-tool store failed: " + stored.stderr.decode(errors="replace"))

    def baseline(channel: str, *flags: str) -> bl.Launched:
        run = bl.Launched(desk, [bl.baseline_binary(), "--handler", "bench", "--reply", REPLY_TEXT, *flags,
                                 server.url(f"/dashboard?ch={channel}")], "bridge_baseline")
        started.append(run)
        server.wait(lambda r: r.get("ready") == channel, f"the baseline's page ({channel})", 60)
        return run

    try:
        app = bl.Launched(desk, [bl.app_binary()], "app")
        started.append(app)
        server.wait(lambda r: r.get("ready") == "app", "the application's dashboard", 60)
        own = OwnPage(desk)
        started.append(own.run)
        alone = KeyringAlone(desk)
        started.append(alone.run)
        roots = {"app": app.pid, "keyring": app.pid, "own": own.run.pid, "keyring-alone": alone.run.pid}
        roots["raw"] = roots["raw-bridge-js"] = baseline("raw").pid
        names = ["own", "raw", "app", "raw-bridge-js"]
        if explain:
            roots["raw-sandbox"] = baseline("raw-sandbox", "--sandbox").pid
            names += ["raw-sandbox"]
        keyring_names = ["keyring", "keyring-alone"] if keyring_calls else []

        def run_one(name: str, n: int) -> dict:
            if name == "own":
                return own.loop(n)
            if name == "keyring-alone":
                return alone.loop(n)
            return run_loop(server, name, n)

        # A short round each first: JIT tiers, first-use allocations.
        for name in names:
            run_one(name, max(50, calls // 10))
        for name in keyring_names:
            run_one(name, max(5, keyring_calls // 5))
        every = names + keyring_names
        per_call: dict[str, list[float]] = {n: [] for n in every}
        cpu_per_call: dict[str, list[float]] = {n: [] for n in every}
        cpu_by_kind: dict[str, list[dict[str, float]]] = {n: [] for n in every}
        for i, name in bl.interleaved(every, rounds):
            n = keyring_calls if name in keyring_names else calls
            before = bl.tree_cpu_ns(roots[name])
            value = run_one(name, n)
            after = bl.tree_cpu_ns(roots[name])
            used = {k: (after.get(k, 0) - before.get(k, 0)) / 1000.0 / value["n"] for k in after}
            per_call[name].append(value["ms"] * 1000.0 / value["n"])
            cpu_per_call[name].append(sum(used.values()))
            cpu_by_kind[name].append(used)
            bl.progress(f"bridge: round {i + 1}/{rounds} {name}: {per_call[name][-1]:.1f} us/call, "
                        f"CPU {cpu_per_call[name][-1]:.1f} us/call")
    finally:
        for run in reversed(started):
            run.stop()

    medians = {n: bl.median(v) for n, v in per_call.items()}
    cpu_medians = {n: bl.median(v) for n, v in cpu_per_call.items()}
    kind_medians = {n: {k: bl.median([r.get(k, 0.0) for r in rows]) for k in ("ui", "web", "network")}
                    for n, rows in cpu_by_kind.items()}
    ratios = {n: bl.ratio(medians[n], medians[b]) for n, b in BASELINE_OF.items() if n in medians}
    cpu_ratios = {n: bl.ratio(cpu_medians[n], cpu_medians[b]) for n, b in BASELINE_OF.items() if n in medians}
    return {
        "calls": calls,
        "rounds": rounds,
        "keyring_calls": keyring_calls,
        "per_call_us": per_call,
        "medians_us": medians,
        "ratios": ratios,
        "targets": TARGETS,
        "cpu_per_call_us": cpu_per_call,
        "cpu_medians_us": cpu_medians,
        "cpu_ratios": cpu_ratios,
        "cpu_by_kind_us": cpu_by_kind,
        "cpu_kind_medians_us": kind_medians,
    }


LABELS = {
    "own": "(a) own page: invoke app.version",
    "raw": "(a) raw: script message with reply",
    "app": "(b) server page: invoke, unknown command",
    "raw-bridge-js": "(b) raw + the bridge's page-side invoke",
    "raw-sandbox": "raw, web process sandboxed",
    "keyring": "(c) server page: invoke get_recent_machine",
    "keyring-alone": "(c) one keyring read alone",
}


def print_report(result: dict) -> None:
    print(f"\nBridge round trip: {result['calls']} awaited calls per round ({result['keyring_calls']} for the "
          f"keyring pair), {result['rounds']} rounds each, interleaved (medians per call; CPU = all the program's "
          f"processes, then UI and web process)")
    rows = []
    for name, median in result["medians_us"].items():
        k = result["cpu_kind_medians_us"][name]
        rows.append([LABELS[name], f"{median:.1f} us", bl.spread(result["per_call_us"][name]),
                     f"{result['cpu_medians_us'][name]:.1f} us", f"{k['ui']:.1f}", f"{k['web']:.1f}"])
    bl.print_table(["loop", "per call", "min..max", "CPU/call", "ui", "web"], rows)
    for name, baseline in BASELINE_OF.items():
        if name in result["ratios"]:
            print(f"{LABELS[name][:3]} {name} / {baseline} (medians): {result['ratios'][name]:.3f}  "
                  f"(target <= {result['targets'][name]:.2f}); CPU per call: {result['cpu_ratios'][name]:.3f}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=2000, help="awaited calls per round (default 2000)")
    parser.add_argument("--rounds", type=int, default=7, help="timed rounds of each (default 7)")
    parser.add_argument("--keyring-calls", type=int, default=50,
                        help="calls per round of the keyring pair (c), 0 to skip (default 50)")
    parser.add_argument("--explain", action="store_true", help="also the raw loop with a sandboxed web process")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.calls, options.rounds, options.keyring_calls, options.explain)
    print_report(result)
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
