#!/usr/bin/python3
"""Session windows: how long one takes to open, and the private memory each
extra one adds, against MiniBrowser opening the same page from the same
dashboard with window.open.

  app          the application with the stand-in server stored: its main
               window opens <server>/dashboard (a control page), which then
               calls open_rd_window for /session/N, one window after another
  base         (--base-build DIR) another build of the application, the same
               way: the build before a change, measured in the same run
  mb           MiniBrowser --enable-sandbox
               --javascript-can-open-windows-automatically=true on the same
               dashboard, whose page calls window.open(/session/N)

Open time: from just before the dashboard's call (open_rd_window, or
window.open) to the first script of the session page (both read
performance.timeOrigin + performance.now(), the machine's wall clock, in
their own documents). Targets: app / mb <= 0.90 (median of every window of
every run).

Private memory per extra window: the whole process tree's private pages
(USS = Private_Clean + Private_Dirty, and Anonymous, from smaps_rollup)
after the windows are open and the application idle again, less the same
before the first one, divided by the number of windows. Target: app / mb <=
0.85.

Idle cost: the tree's private memory and CPU (share of one core) with the
dashboard alone, idle, before the first window; app - base is what the spare
view costs while it waits.

Each run starts the program afresh and leaves it idle for a moment before
each window (a technician does not open windows in a burst); what the
program prepares while idle (the application's spare web view) is thus
part of both readings, the steady state of a window more. Runs alternate
between the variants; figures are medians.

    /usr/bin/python3 bench/app/session_bench.py [--runs 3] [--windows 3] [--base-build DIR]
"""

from __future__ import annotations

import argparse
import json
import time
from pathlib import Path

import benchlib as bl

TARGET_OPEN = 0.90
TARGET_MEMORY = 0.85
# The session page notes its first script before anything else.
FIRST_SCRIPT_JS = """
report({first_script: performance.timeOrigin + performance.now(),
        key: new URLSearchParams(location.search).get('k')});
"""


def session_page(title: str) -> str:
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>"
            f"<script>{bl.REPORT_JS}\n{FIRST_SCRIPT_JS}</script></head><body><p>{title}</p></body></html>")


def open_js(variant: str, url: str, label: str, title: str) -> str:
    if variant == "mb":
        call = f"window.open({json.dumps(url)});"
    else:
        args = {"label": label, "url": url, "title": title}
        call = f"await window.__QXRD__.core.invoke('open_rd_window', {json.dumps(args)});"
    return f"const t0 = performance.timeOrigin + performance.now();\n{call}\nreturn t0;"


def private(root: int) -> dict:
    tree = bl.tree_memory(root)
    return {"uss": tree["uss"], "anon": tree["anon"], "processes": len(tree["processes"])}


def one_run(desk, server, variant: str, binary: Path, windows: int, idle: float) -> dict:
    server.reset()
    dashboard = server.url("/dashboard")
    if variant == "mb":
        run = bl.Launched(desk, [bl.MINIBROWSER, "--enable-sandbox", "--javascript-can-open-windows-automatically=true",
                                 dashboard + "?ch=mb"], "minibrowser")
    else:
        run = bl.Launched(desk, [binary], variant, bl.APP_ENV)
    channel = "mb" if variant == "mb" else "app"
    try:
        server.wait(lambda r: r.get("ready") == channel, f"{variant}: the dashboard", 60)
        time.sleep(idle)
        # What the program costs while nothing happens, before the first
        # window (with the application's spare made by now).
        cpu_start = sum(bl.tree_cpu_ns(run.pid).values())
        time.sleep(idle)
        idle_cpu = (sum(bl.tree_cpu_ns(run.pid).values()) - cpu_start) / 1e9 / idle
        before = private(run.pid)
        opens = []
        for n in range(1, windows + 1):
            key = f"{variant}-{n}-{time.monotonic_ns()}"
            t0 = server.job(channel, open_js(variant, server.url(f"/session/{n}?k={key}"), f"rd-{n}", f"Session {n}"))
            first = server.wait(lambda r, k=key: r.get("key") == k and "first_script" in r,
                                f"{variant}: session {n}'s first script", 60)
            opens.append((first["first_script"] - t0) / 1000.0)
            time.sleep(idle)
        after = private(run.pid)
    finally:
        run.stop()
    return {
        "open_s": opens,
        "before_kib": before,
        "after_kib": after,
        "per_window_kib": {k: (after[k] - before[k]) / windows for k in ("uss", "anon")},
        "idle_cpu": idle_cpu,
    }


def measure(desk, server, runs: int = 3, windows: int = 3, idle: float = 2.5, base_build: str | None = None) -> dict:
    variants = {"app": bl.app_binary(), "mb": bl.MINIBROWSER}
    if base_build:
        variants["base"] = Path(base_build) / "native" / "app" / "qx-remote-desktop"
    bl.require(*variants.values())
    server.pages["/dashboard"] = bl.control_page("RMM dashboard")
    for n in range(1, windows + 1):
        server.pages[f"/session/{n}"] = session_page(f"Session {n}")
    samples: dict[str, list[dict]] = {name: [] for name in variants}
    for i, name in bl.interleaved(list(variants), runs):
        result = one_run(desk, server, name, variants[name], windows, idle)
        samples[name].append(result)
        bl.progress(f"session windows: run {i + 1}/{runs} {name}: open "
                    + " ".join(f"{s:.3f}" for s in result["open_s"])
                    + f" s; private per window {result['per_window_kib']['uss'] / 1024:.1f} MiB")
        bl.settle()
    medians = {
        name: {
            "open_s": bl.median([s for run in samples[name] for s in run["open_s"]]),
            "uss_kib": bl.median([run["per_window_kib"]["uss"] for run in samples[name]]),
            "anon_kib": bl.median([run["per_window_kib"]["anon"] for run in samples[name]]),
            "idle_uss_kib": bl.median([run["before_kib"]["uss"] for run in samples[name]]),
            "idle_anon_kib": bl.median([run["before_kib"]["anon"] for run in samples[name]]),
            "idle_cpu": bl.median([run["idle_cpu"] for run in samples[name]]),
        }
        for name in variants
    }
    return {
        "runs": runs,
        "windows": windows,
        "idle_s": idle,
        "samples": samples,
        "medians": medians,
        "ratio_open": bl.ratio(medians["app"]["open_s"], medians["mb"]["open_s"]),
        "ratio_memory": bl.ratio(medians["app"]["uss_kib"], medians["mb"]["uss_kib"]),
        "target_open": TARGET_OPEN,
        "target_memory": TARGET_MEMORY,
    }


def summary_rows(r: dict) -> list[list[str]]:
    m = r["medians"]
    rows = [["session window open time", f"{m['app']['open_s']:.3f} s",
             f"MiniBrowser window.open {m['mb']['open_s']:.3f} s", f"{r['ratio_open']:.3f}",
             f"<= {r['target_open']:.2f}", f"{r['runs']} runs x {r['windows']} windows"],
            ["private memory per extra session window", f"{m['app']['uss_kib'] / 1024:.1f} MiB",
             f"MiniBrowser window.open {m['mb']['uss_kib'] / 1024:.1f} MiB", f"{r['ratio_memory']:.3f}",
             f"<= {r['target_memory']:.2f}", f"{r['runs']} runs each"]]
    if "base" in m:
        rows.append(["  (base build) session window open time", f"{m['base']['open_s']:.3f} s",
                     f"MiniBrowser {m['mb']['open_s']:.3f} s", f"{bl.ratio(m['base']['open_s'], m['mb']['open_s']):.3f}",
                     "(before)", ""])
        rows.append(["  (base build) private memory per window", f"{m['base']['uss_kib'] / 1024:.1f} MiB",
                     f"MiniBrowser {m['mb']['uss_kib'] / 1024:.1f} MiB",
                     f"{bl.ratio(m['base']['uss_kib'], m['mb']['uss_kib']):.3f}", "(before)", ""])
    return rows


def print_report(r: dict) -> None:
    print(f"\nSession windows ({r['runs']} runs each, {r['windows']} windows per run, {r['idle_s']:g} s idle before "
          f"each; medians)")
    rows = []
    for name, m in r["medians"].items():
        opens = [s for run in r["samples"][name] for s in run["open_s"]]
        rows.append([name, f"{m['open_s']:.3f}", bl.spread(opens), f"{m['uss_kib'] / 1024:.1f}",
                     f"{m['anon_kib'] / 1024:.1f}", f"{m['idle_uss_kib'] / 1024:.1f}",
                     f"{m['idle_anon_kib'] / 1024:.1f}", f"{m['idle_cpu'] * 100:.2f} %"])
    bl.print_table(["variant", "open s", "min..max", "private/window MiB", "anonymous/window MiB",
                    "idle private MiB", "idle anonymous MiB", "idle CPU"], rows)
    if "base" in r["medians"]:
        app, base = r["medians"]["app"], r["medians"]["base"]
        print(f"idle, dashboard only, app - base (what the spare costs while it waits): private "
              f"{(app['idle_uss_kib'] - base['idle_uss_kib']) / 1024:+.1f} MiB, anonymous "
              f"{(app['idle_anon_kib'] - base['idle_anon_kib']) / 1024:+.1f} MiB, CPU "
              f"{(app['idle_cpu'] - base['idle_cpu']) * 100:+.2f} % of one core")
    print(f"app / mb open time: {r['ratio_open']:.3f} (target <= {r['target_open']:.2f}); "
          f"private memory per window: {r['ratio_memory']:.3f} (target <= {r['target_memory']:.2f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="runs of each (default 3)")
    parser.add_argument("--windows", type=int, default=3, help="session windows per run (default 3)")
    parser.add_argument("--idle", type=float, default=2.5, help="seconds idle before each window (default 2.5)")
    parser.add_argument("--base-build", metavar="DIR", help="also run the application of this build folder")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.runs, options.windows, options.idle, options.base_build)
    print_report(result)
    bl.print_table(["benchmark", "application", "baseline", "ratio", "target", "runs"], summary_rows(result))
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
