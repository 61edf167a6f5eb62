#!/usr/bin/python3
"""What a refused call costs the application's UI thread, by the size of its
arguments. A page of another site (the stand-in server under another host
name, so another origin) calls set_stored_server_url, which it is refused,
with:

  small   {url: 'x'}                                  "not allowed by ACL"
  limit   {a: [0, 0, ...]}, JSON just under the       "not allowed by ACL"
          arguments limit (sent, never decoded)
  big     an array of 10,000,000 numbers              "invalid arguments: too large"
          (refused in the page's own web process)

Rounds alternate (A B C C B A ...); a round is N awaited calls. The figure is
the CPU time of the application's main (UI) thread per call (its schedstat),
and what is compared is big / small from the same run: they must be of the
same order (a large argument must not cost the UI thread in proportion to
its size). limit / small shows what the largest message that is sent still
costs (its transfer, never a decode). Nothing here fails on a figure.

    /usr/bin/python3 bench/app/refusal_bench.py [--calls 40] [--rounds 5] [--json FILE]
"""

from __future__ import annotations

import argparse
from pathlib import Path

import benchlib as bl

REFUSED = "Command set_stored_server_url not allowed by ACL"
TOO_LARGE = "invalid arguments: too large"
# The arguments limit of the bridge (MAX_ARGUMENTS_BYTES): `limit` stays a
# little below it.
LIMIT_BYTES = 4 << 20
LIMIT_ELEMENTS = (LIMIT_BYTES - 64) // 2

SETUP_JS = f"""
window.benchArgs = {{
  small: {{url: 'x'}},
  limit: {{a: new Array({LIMIT_ELEMENTS}).fill(0)}},
  big: new Array(10000000).fill(0),
}};
return JSON.stringify(window.benchArgs.limit).length;
"""

# name: (the arguments' name in the page, the rejection expected)
LOOPS = {"small": REFUSED, "limit": REFUSED, "big": TOO_LARGE}
LABELS = {
    "small": "small arguments, refused by ACL",
    "limit": f"~{LIMIT_BYTES >> 20} MiB of JSON, refused by ACL",
    "big": "10,000,000-element array, too large",
}


def loop_js(name: str, calls: int) -> str:
    return f"""
const invoke = window.__QXRD__.core.invoke;
const args = window.benchArgs.{name};
let last = null, failed = 0;
const t0 = performance.now();
for (let i = 0; i < {calls}; i++) {{
  try {{ last = await invoke('set_stored_server_url', args); }} catch (e) {{ last = String(e); failed++; }}
}}
return {{ms: performance.now() - t0, n: {calls}, failed, last: String(last)}};
"""


def ui_thread_ns(pid: int) -> int:
    """CPU time of the process's main thread so far (ns)."""
    return int(Path(f"/proc/{pid}/task/{pid}/schedstat").read_text().split()[0])


def measure(desk, server, calls: int = 40, rounds: int = 5) -> dict:
    bl.require(bl.app_binary())
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    app = bl.Launched(desk, [bl.app_binary()], "app")
    try:
        server.wait(lambda r: r.get("ready") == "app", "the application's dashboard", 60)
        # The same stand-in server under another host name: another origin.
        foreign = server.url("/dashboard?ch=foreign").replace("127.0.0.1", "localhost", 1)
        server.job("app", f"return await window.__QXRD__.core.invoke('open_rd_window', "
                          f"{{label: 'rd-foreign', url: '{foreign}', title: 'Foreign'}});")
        server.wait(lambda r: r.get("ready") == "foreign", "the foreign page", 60)
        limit_json = server.job("foreign", SETUP_JS, timeout=300)
        if not LIMIT_BYTES - 1024 < limit_json <= LIMIT_BYTES:
            raise bl.BenchError(f"refusal: the 'limit' arguments are {limit_json} bytes of JSON")
        names = list(LOOPS)
        # A short round each first: JIT tiers, first-use allocations.
        for name in names:
            server.job("foreign", loop_js(name, 3), timeout=300)
        ui_us: dict[str, list[float]] = {n: [] for n in names}
        page_us: dict[str, list[float]] = {n: [] for n in names}
        for i, name in bl.interleaved(names, rounds):
            before = ui_thread_ns(app.pid)
            value = server.job("foreign", loop_js(name, calls), timeout=600)
            after = ui_thread_ns(app.pid)
            if value["failed"] != value["n"] or value["last"] != LOOPS[name]:
                raise bl.BenchError(f"refusal {name}: unexpected outcome {value}")
            ui_us[name].append((after - before) / 1000.0 / value["n"])
            page_us[name].append(value["ms"] * 1000.0 / value["n"])
            bl.progress(f"refusal: round {i + 1}/{rounds} {name}: UI thread {ui_us[name][-1]:.1f} us/call, "
                        f"in the page {page_us[name][-1]:.1f} us/call")
    finally:
        app.stop()
    medians = {n: bl.median(v) for n, v in ui_us.items()}
    return {
        "calls": calls,
        "rounds": rounds,
        "limit_json_bytes": limit_json,
        "ui_thread_us": ui_us,
        "page_us": page_us,
        "ui_medians_us": medians,
        "page_medians_us": {n: bl.median(v) for n, v in page_us.items()},
        "ratios": {n: bl.ratio(medians[n], medians["small"]) for n in ("limit", "big")},
    }


def print_report(result: dict) -> None:
    print(f"\nRefused calls from a page of another site: {result['calls']} awaited calls per round, "
          f"{result['rounds']} rounds each, interleaved (medians per call; UI = the application's main thread)")
    rows = [[LABELS[n], f"{m:.1f} us", bl.spread(result["ui_thread_us"][n]), f"{result['page_medians_us'][n]:.1f} us"]
            for n, m in result["ui_medians_us"].items()]
    bl.print_table(["call", "UI thread CPU", "min..max", "in the page"], rows)
    ratios = result["ratios"]
    print(f"big / small (UI thread CPU, medians): {ratios['big']:.2f}  (target: the same order)")
    print(f"limit / small (UI thread CPU, medians): {ratios['limit']:.2f}  (what the largest message that is "
          f"sent costs: receiving it, never decoding it)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--calls", type=int, default=40, help="awaited calls per round (default 40)")
    parser.add_argument("--rounds", type=int, default=5, help="timed rounds of each (default 5)")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.calls, options.rounds)
    print_report(result)
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
