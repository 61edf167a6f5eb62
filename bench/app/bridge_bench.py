#!/usr/bin/python3
"""Bridge round trip: a page awaiting a command reply in a loop, against a
bare WebKit page awaiting a raw script-message reply in the same loop.

Both pages are the same control page served by the stand-in server: the
application shows it as its dashboard (the stored server), the baseline
(bridge_baseline, a WebKitWebView whose script-message handler answers at
once with a string) loads it directly. Both run at the same time, idle
between jobs; rounds alternate app / baseline (A B B A ...). A round is one
job: N awaited calls timed in the page with performance.now(); nothing else
of the page's is in flight meanwhile.

  app       await window.__QXRD__.core.invoke('qx_bench_no_such_command')
            (rejected with "Command ... not found": routed, never touches the keyring)
  raw       await window.webkit.messageHandlers.bench.postMessage('ping')
  keyring   (information only, fewer calls) invoke('get_recent_machine'): a
            command that reads the keyring on the way

    /usr/bin/python3 bench/app/bridge_bench.py [--calls 2000] [--rounds 7] [--keyring-calls 100]
"""

from __future__ import annotations

import argparse

import benchlib as bl

TARGET = 1.25
UNKNOWN_COMMAND = "qx_bench_no_such_command"


def loop_js(call: str, calls: int) -> str:
    """An async function body: `calls` awaited calls of `call`; per-call
    time and the last outcome (value or rejection text)."""
    return f"""
const n = {calls};
let last = null, failed = 0;
const t0 = performance.now();
for (let i = 0; i < n; i++) {{
  try {{ last = await {call}; }} catch (e) {{ last = String(e); failed++; }}
}}
const t1 = performance.now();
return {{ms: t1 - t0, n, failed, last: String(last)}};
"""


CALLS = {
    "app": f"window.__QXRD__.core.invoke('{UNKNOWN_COMMAND}')",
    "raw": "window.webkit.messageHandlers.bench.postMessage('ping')",
    "keyring": "window.__QXRD__.core.invoke('get_recent_machine')",
}
CHANNEL = {"app": "app", "raw": "raw", "keyring": "app"}


def check(name: str, value: dict) -> None:
    expected = {"app": (value["n"], f"Command {UNKNOWN_COMMAND} not found"), "raw": (0, "pong")}.get(name)
    if expected is not None and (value["failed"], value["last"]) != expected:
        raise bl.BenchError(f"bridge {name}: unexpected outcome {value}")
    if name == "keyring" and value["failed"]:
        raise bl.BenchError(f"bridge keyring: {value}")


def measure(desk, server, calls: int = 2000, rounds: int = 7, keyring_calls: int = 100) -> dict:
    bl.require(bl.app_binary(), bl.baseline_binary())
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    app = bl.Launched(desk, [bl.app_binary()], "app")
    raw = None
    try:
        server.wait(lambda r: r.get("ready") == "app", "the application's dashboard", 60)
        raw = bl.Launched(desk, [bl.baseline_binary(), "--handler", "bench", server.url("/dashboard?ch=raw")],
                          "bridge_baseline")
        server.wait(lambda r: r.get("ready") == "raw", "the baseline's page", 60)

        names = ["app", "raw"]
        # A short round each first: JIT tiers, first-use allocations.
        for name in names:
            check(name, server.job(CHANNEL[name], loop_js(CALLS[name], max(50, calls // 10))))
        per_call: dict[str, list[float]] = {n: [] for n in names}
        for i, name in bl.interleaved(names, rounds):
            value = server.job(CHANNEL[name], loop_js(CALLS[name], calls), timeout=300)
            check(name, value)
            per_call[name].append(value["ms"] * 1000.0 / value["n"])
            bl.progress(f"bridge: round {i + 1}/{rounds} {name}: {per_call[name][-1]:.1f} us/call")

        keyring = []
        if keyring_calls:
            for i in range(max(1, rounds // 2)):
                value = server.job("app", loop_js(CALLS["keyring"], keyring_calls), timeout=300)
                check("keyring", value)
                keyring.append(value["ms"] * 1000.0 / value["n"])
                bl.progress(f"bridge: keyring round {i + 1}: {keyring[-1]:.0f} us/call")
    finally:
        if raw is not None:
            raw.stop()
        app.stop()

    medians = {n: bl.median(v) for n, v in per_call.items()}
    return {
        "calls": calls,
        "rounds": rounds,
        "per_call_us": per_call,
        "medians_us": medians,
        "ratio": bl.ratio(medians["app"], medians["raw"]),
        "target": TARGET,
        "keyring_calls": keyring_calls,
        "keyring_per_call_us": keyring,
        "keyring_median_us": bl.median(keyring) if keyring else None,
    }


def print_report(result: dict) -> None:
    print(f"\nBridge round trip: {result['calls']} awaited calls per round, {result['rounds']} rounds each, "
          f"interleaved (median per call)")
    rows = [["app: invoke, unknown command", f"{result['medians_us']['app']:.1f} us",
             bl.spread(result["per_call_us"]["app"])],
            ["raw: script message with reply", f"{result['medians_us']['raw']:.1f} us",
             bl.spread(result["per_call_us"]["raw"])]]
    if result["keyring_per_call_us"]:
        rows.append([f"info: invoke get_recent_machine ({result['keyring_calls']} calls)",
                     f"{result['keyring_median_us']:.0f} us", bl.spread(result["keyring_per_call_us"])])
    bl.print_table(["loop", "per call", "min..max"], rows)
    print(f"ratio app/raw (medians): {result['ratio']:.3f}  (target <= {result['target']:.2f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=2000, help="awaited calls per round (default 2000)")
    parser.add_argument("--rounds", type=int, default=7, help="timed rounds of each (default 7)")
    parser.add_argument("--keyring-calls", type=int, default=100,
                        help="calls per round of the keyring-reading command, 0 to skip (default 100)")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.calls, options.rounds, options.keyring_calls)
    print_report(result)
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
