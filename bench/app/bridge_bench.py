#!/usr/bin/python3
"""Bridge round trip: a page awaiting a command reply in a loop, against a
bare WebKit page awaiting a raw script-message reply in the same loop.

Both pages are the same control page served by the stand-in server: the
application shows it as its dashboard (the stored server), the baseline
(bridge_baseline, a WebKitWebView whose script-message handler answers at
once with a string) loads it directly. Both run at the same time, idle
between jobs; rounds alternate app / baseline (A B B A ...). A round is one
job: N awaited calls timed in the page with performance.now(); nothing else
of the page's is in flight meanwhile. Besides the in-page time, the CPU time
the whole process tree used during the round (schedstat) gives CPU per call,
which the machine's other load disturbs much less.

  app       await window.__QXRD__.core.invoke('qx_bench_no_such_command')
            (rejected with "Command ... not found": routed, never touches the keyring)
  raw       await window.webkit.messageHandlers.bench.postMessage('ping')
            (the handler answers with the text the application sends back)
  --explain adds, to tell the page's share from the native side's:
  raw-bridge-js  the raw handler behind a copy of the bridge's page-side
            invoke (JSON call with the 64-character key, settling on the reply text)
  raw-sandbox    the raw loop in a bridge_baseline whose web process runs in
            bubblewrap, as the application's do
  keyring   (information only, fewer calls) invoke('get_recent_machine'): a
            command that reads the keyring on the way

    /usr/bin/python3 bench/app/bridge_bench.py [--calls 2000] [--rounds 7] [--keyring-calls 100] [--explain]
"""

from __future__ import annotations

import argparse
import json

import benchlib as bl

TARGET = 1.25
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


def run_loop(server, name: str, calls: int) -> dict:
    channel, call, setup, failures, last = LOOPS[name]
    value = server.job(channel, loop_js(call, calls, setup), timeout=300)
    want_failed = value["n"] if failures == "all" else 0
    if value["failed"] != want_failed or (last is not None and value["last"] != last):
        raise bl.BenchError(f"bridge {name}: unexpected outcome {value}")
    return value


def measure(desk, server, calls: int = 2000, rounds: int = 7, keyring_calls: int = 100,
            explain: bool = False) -> dict:
    bl.require(bl.app_binary(), bl.baseline_binary())
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    started: list[bl.Launched] = []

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
        roots = {"app": app.pid, "keyring": app.pid}
        roots["raw"] = roots["raw-bridge-js"] = baseline("raw").pid
        names = ["app", "raw"]
        if explain:
            roots["raw-sandbox"] = baseline("raw-sandbox", "--sandbox").pid
            names += ["raw-bridge-js", "raw-sandbox"]

        # A short round each first: JIT tiers, first-use allocations.
        for name in names:
            run_loop(server, name, max(50, calls // 10))
        per_call: dict[str, list[float]] = {n: [] for n in names}
        cpu_per_call: dict[str, list[float]] = {n: [] for n in names}
        cpu_by_kind: dict[str, list[dict[str, float]]] = {n: [] for n in names}
        for i, name in bl.interleaved(names, rounds):
            before = bl.tree_cpu_ns(roots[name])
            value = run_loop(server, name, calls)
            after = bl.tree_cpu_ns(roots[name])
            used = {k: (after.get(k, 0) - before.get(k, 0)) / 1000.0 / value["n"] for k in after}
            per_call[name].append(value["ms"] * 1000.0 / value["n"])
            cpu_per_call[name].append(sum(used.values()))
            cpu_by_kind[name].append(used)
            bl.progress(f"bridge: round {i + 1}/{rounds} {name}: {per_call[name][-1]:.1f} us/call, "
                        f"CPU {cpu_per_call[name][-1]:.1f} us/call")

        keyring = []
        if keyring_calls:
            for i in range(max(1, rounds // 2)):
                value = run_loop(server, "keyring", keyring_calls)
                keyring.append(value["ms"] * 1000.0 / value["n"])
                bl.progress(f"bridge: keyring round {i + 1}: {keyring[-1]:.0f} us/call")
    finally:
        for run in reversed(started):
            run.stop()

    medians = {n: bl.median(v) for n, v in per_call.items()}
    cpu_medians = {n: bl.median(v) for n, v in cpu_per_call.items()}
    kind_medians = {n: {k: bl.median([r.get(k, 0.0) for r in rows]) for k in ("ui", "web", "network")}
                    for n, rows in cpu_by_kind.items()}
    return {
        "calls": calls,
        "rounds": rounds,
        "per_call_us": per_call,
        "medians_us": medians,
        "ratio": bl.ratio(medians["app"], medians["raw"]),
        "target": TARGET,
        "cpu_per_call_us": cpu_per_call,
        "cpu_medians_us": cpu_medians,
        "cpu_ratio": bl.ratio(cpu_medians["app"], cpu_medians["raw"]),
        "cpu_by_kind_us": cpu_by_kind,
        "cpu_kind_medians_us": kind_medians,
        "keyring_calls": keyring_calls,
        "keyring_per_call_us": keyring,
        "keyring_median_us": bl.median(keyring) if keyring else None,
    }


LABELS = {
    "app": "app: invoke, unknown command",
    "raw": "raw: script message with reply",
    "raw-bridge-js": "raw + the bridge's page-side JSON",
    "raw-sandbox": "raw, web process sandboxed",
}


def print_report(result: dict) -> None:
    print(f"\nBridge round trip: {result['calls']} awaited calls per round, {result['rounds']} rounds each, "
          f"interleaved (medians per call; CPU = all the program's processes, then UI and web process)")
    raw = result["medians_us"]["raw"]
    rows = []
    for name, median in result["medians_us"].items():
        k = result["cpu_kind_medians_us"][name]
        rows.append([LABELS[name], f"{median:.1f} us", bl.spread(result["per_call_us"][name]),
                     f"{bl.ratio(median, raw):.3f}", f"{result['cpu_medians_us'][name]:.1f} us",
                     f"{k['ui']:.1f}", f"{k['web']:.1f}"])
    if result["keyring_per_call_us"]:
        rows.append([f"info: invoke get_recent_machine ({result['keyring_calls']} calls)",
                     f"{result['keyring_median_us']:.0f} us", bl.spread(result["keyring_per_call_us"]), "-", "-",
                     "-", "-"])
    bl.print_table(["loop", "per call", "min..max", "vs raw", "CPU/call", "ui", "web"], rows)
    print(f"ratio app/raw (medians): {result['ratio']:.3f}  (target <= {result['target']:.2f}); "
          f"CPU per call: {result['cpu_ratio']:.3f}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=2000, help="awaited calls per round (default 2000)")
    parser.add_argument("--rounds", type=int, default=7, help="timed rounds of each (default 7)")
    parser.add_argument("--keyring-calls", type=int, default=100,
                        help="calls per round of the keyring-reading command, 0 to skip (default 100)")
    parser.add_argument("--explain", action="store_true",
                        help="also the raw loop with the bridge's page-side JSON, and with a sandboxed web process")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.calls, options.rounds, options.keyring_calls, options.explain)
    print_report(result)
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
