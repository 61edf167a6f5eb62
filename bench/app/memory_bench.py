#!/usr/bin/python3
"""Memory: PSS of the whole process tree with the dashboard and two session
windows open.

  app          the application with the stand-in server stored: its main
               window opens <server>/dashboard, whose page then calls
               open_rd_window for /session/1 and /session/2 (two 1280x820
               windows). Three pages, three windows, in the rendering mode
               the application chose.
  bare-same    bridge_baseline (a bare WebKitGTK host: one plain
               WebKitWebView per 1280x820 window, nothing else) with the same
               three URLs in three windows, its web processes in bubblewrap
               and in the application's rendering mode (--accel): target
               app / bare-same <= 1.00
  minibrowser  MiniBrowser at its defaults: <dashboard> <session/1>
               <session/2>, which it opens as tabs of one window (only the
               front tab is drawn), one web process per tab, no sandbox,
               WebKit's default compositing: target app / minibrowser <= 0.85
  bare         (--explain) bridge_baseline at WebKit's defaults: no sandbox,
               default compositing

A run waits until all three pages have reported, lets the tree settle, then
sums Pss (and USS = Private_Clean + Private_Dirty, and Rss) from
/proc/<pid>/smaps_rollup over the program and every process below it (web,
network, bubblewrap and xdg-dbus-proxy). PSS charges shared pages to each
sharer by share, so it moves a little with whatever else maps the same
libraries on the machine: runs alternate and the figure is the ratio of the
medians.

    /usr/bin/python3 bench/app/memory_bench.py [--runs 3] [--settle 4] [--explain]
"""

from __future__ import annotations

import argparse
import json
import time

import benchlib as bl

SESSION_JS = "addEventListener('load', () => report({session: location.pathname}));"
SESSIONS = ("/session/1", "/session/2")


def open_sessions_js(server) -> str:
    calls = [f"await window.__QXRD__.core.invoke('open_rd_window', "
             f"{json.dumps({'label': f'rd-{i + 1}', 'url': server.url(path), 'title': f'Session {i + 1}'})});"
             for i, path in enumerate(SESSIONS)]
    return "\n".join(calls) + "\nreturn 'opened';"


def wait_sessions(server, what: str) -> None:
    for path in SESSIONS:
        server.wait(lambda r, p=path: r.get("session") == p, f"{what}: {path} to load", 60)


def sample(root: int, settle: float, samples: int = 3) -> dict:
    """Median of a few readings once the tree has settled."""
    time.sleep(settle)
    readings = []
    for i in range(samples):
        if i:
            time.sleep(0.5)
        readings.append(bl.tree_memory(root))
    readings.sort(key=lambda r: r["pss"])
    return readings[len(readings) // 2]


TARGET_BARE = 1.00
TARGET_MINIBROWSER = 0.85


def one_run(desk, server, name: str, settle: float, mode: dict) -> dict:
    """`mode["app"]`: the application's rendering mode, noted by its runs."""
    server.reset()
    dashboard = server.url("/dashboard")
    if name == "app":
        run = bl.Launched(desk, [bl.app_binary()], "app", bl.APP_ENV)
    elif name == "minibrowser":
        run = bl.Launched(desk, [bl.MINIBROWSER, dashboard + "?ch=mb", *map(server.url, SESSIONS)], "minibrowser")
    else:
        flags = ["--sandbox", "--accel", mode["app"]] if name == "bare-same" else []
        run = bl.Launched(desk, [bl.baseline_binary(), *flags, f"{dashboard}?ch={name}", *map(server.url, SESSIONS)],
                          name)
    try:
        channel = {"app": "app", "minibrowser": "mb"}.get(name, name)
        server.wait(lambda r: r.get("ready") == channel, f"{name}: the dashboard", 60)
        if name == "app":
            server.job("app", open_sessions_js(server))
        wait_sessions(server, name)
        memory = sample(run.pid, settle)
    finally:
        run.stop()
    if name == "app":
        # Debug lines go to stdout, which the application flushes as it ends.
        mode["app"] = bl.app_rendering_mode(run.log())
        if mode["app"] is None:
            raise bl.BenchError("the application did not log its rendering mode; log:\n" + run.log_tail())
    kinds: dict[str, dict[str, int]] = {}
    for row in memory["processes"]:
        k = kinds.setdefault(row["kind"], {"count": 0, "pss": 0})
        k["count"] += 1
        k["pss"] += row["pss"]
    memory["by_kind"] = kinds
    return memory


def measure(desk, server, runs: int = 3, settle: float = 4.0, explain: bool = False) -> dict:
    names = ["app", "bare-same", "minibrowser"] + (["bare"] if explain else [])
    bl.require(bl.app_binary(), bl.MINIBROWSER, bl.baseline_binary())
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    for i, path in enumerate(SESSIONS):
        server.pages[path] = bl.script_page(f"Session {i + 1}", SESSION_JS)
    samples: dict[str, list[dict]] = {n: [] for n in names}
    mode: dict = {}
    # The application's first run tells the same-mode baseline its mode.
    for i, name in bl.interleaved(names, runs):
        if name != "app" and "app" not in mode:
            memory = one_run(desk, server, "app", settle, mode)
            bl.settle()
        memory = one_run(desk, server, name, settle, mode)
        samples[name].append(memory)
        bl.progress(f"memory: run {i + 1}/{runs} {name}: PSS {memory['pss'] / 1024:.1f} MiB in "
                    f"{len(memory['processes'])} processes")
        bl.settle()
    medians = {n: {k: bl.median([s[k] for s in samples[n]]) for k in ("pss", "uss", "rss")} for n in names}
    return {
        "runs": runs,
        "settle_s": settle,
        "mode": mode.get("app"),
        "samples": samples,
        "medians_kib": medians,
        "ratio_bare": bl.ratio(medians["app"]["pss"], medians["bare-same"]["pss"]),
        "ratio": bl.ratio(medians["app"]["pss"], medians["minibrowser"]["pss"]),
        "uss_ratio_bare": bl.ratio(medians["app"]["uss"], medians["bare-same"]["uss"]),
        "uss_ratio": bl.ratio(medians["app"]["uss"], medians["minibrowser"]["uss"]),
        "target_bare": TARGET_BARE,
        "target": TARGET_MINIBROWSER,
    }


def _kinds(memory: dict) -> str:
    order = ["ui", "network", "web", "sandbox"]
    kinds = memory["by_kind"]
    return ", ".join(f"{k} {kinds[k]['count']}x {kinds[k]['pss'] / 1024:.0f}"
                     for k in sorted(kinds, key=lambda k: order.index(k) if k in order else 9))


def print_report(result: dict) -> None:
    print(f"\nMemory: whole process tree, dashboard + two session pages ({result['runs']} runs each, "
          f"interleaved, read {result['settle_s']:g} s after the last page loaded; medians, MiB; "
          f"the application's rendering mode: {result['mode']})")
    rows = []
    app = result["medians_kib"]["app"]
    for name, m in result["medians_kib"].items():
        pss = [s["pss"] / 1024 for s in result["samples"][name]]
        middle = sorted(result["samples"][name], key=lambda s: s["pss"])[len(pss) // 2]
        rows.append([name, f"{m['pss'] / 1024:.1f}", bl.spread(pss), f"{bl.ratio(app['pss'], m['pss']):.3f}",
                     f"{m['uss'] / 1024:.1f}", f"{m['rss'] / 1024:.1f}", _kinds(middle)])
    bl.print_table(["variant", "PSS", "min..max", "app/this", "USS", "RSS", "PSS by process (MiB)"], rows)
    print(f"app / bare-same PSS (medians): {result['ratio_bare']:.3f}  (target <= {result['target_bare']:.2f}); "
          f"USS {result['uss_ratio_bare']:.3f}")
    print(f"app / minibrowser PSS (medians): {result['ratio']:.3f}  (target <= {result['target']:.2f}); "
          f"USS {result['uss_ratio']:.3f}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="runs of each (default 3)")
    parser.add_argument("--settle", type=float, default=4.0,
                        help="seconds between the last page's load and the reading (default 4)")
    parser.add_argument("--explain", action="store_true", help="also the bare host at WebKit's defaults")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.runs, options.settle, options.explain)
    print_report(result)
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
