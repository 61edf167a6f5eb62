#!/usr/bin/python3
"""Runs the whole-application benchmarks (start-up, bridge round trip,
memory, the UI thread's cost of refused calls, session windows' open time
and memory, a live remote screen in session windows, and on request a
technician's day of them) in one private desktop against one stand-in server and prints a short
table of medians and ratios, then each benchmark's details.

Nothing here fails on a figure: the exit status is non-zero only when a
benchmark could not run. Needs the release build of qx-remote-desktop and
bridge_baseline (QX_BUILD_DIR picks another build folder):

    cmake --build build/release --target qx-remote-desktop bridge_baseline qx_builtins_probe \\
        qx-credentials-probe qx-fake-dri -j2
    /usr/bin/python3 bench/app/run_all.py [--quick] [--json FILE]
"""

from __future__ import annotations

import argparse
import sys
import time

import benchlib as bl
import bridge_bench
import memory_bench
import refusal_bench
import remote_bench
import session_bench
import startup_bench

BENCHES = ("startup", "bridge", "memory", "refusal", "session", "remote", "day")
# The technician's day takes 2 x --day-minutes per variant: only when asked for.
DEFAULT_BENCHES = tuple(b for b in BENCHES if b != "day")


def summary_rows(results: dict) -> list[list[str]]:
    rows = []
    if "startup" in results:
        r = results["startup"]
        m = r["medians"]
        rows.append(["start-up (a) defaults", f"{m['app']['total']:.3f} s",
                     f"MiniBrowser --enable-sandbox {m['mb-sandbox']['total']:.3f} s", f"{r['ratio']:.3f}",
                     f"<= {r['target']:.2f}", f"{r['runs']} starts each"])
        same = r["same_mode_baseline"]
        rows.append([f"start-up (b) same mode ({r['mode']})", f"{m['app']['total']:.3f} s",
                     f"{same} {m[same]['total']:.3f} s", f"{r['ratio_same_mode']:.3f}",
                     f"<= {r['target_same_mode']:.2f}", f"{r['runs']} starts each"])
        if r.get("ratio_pss") is not None:
            rows.append(["one-page PSS (after start-up)", f"{m['app']['pss_kib'] / 1024:.1f} MiB",
                         f"MiniBrowser --enable-sandbox {m['mb-sandbox']['pss_kib'] / 1024:.1f} MiB",
                         f"{r['ratio_pss']:.3f}", "<= 0.90", f"{r['runs']} starts each"])
    if "memory" in results:
        r = results["memory"]
        m = r["medians_kib"]
        rows.append(["memory PSS vs bare host (3 windows, same mode, sandboxed)", f"{m['app']['pss'] / 1024:.1f} MiB",
                     f"bridge_baseline {m['bare-same']['pss'] / 1024:.1f} MiB", f"{r['ratio_bare']:.3f}",
                     f"<= {r['target_bare']:.2f}", f"{r['runs']} runs each"])
        rows.append(["memory PSS vs MiniBrowser at defaults", f"{m['app']['pss'] / 1024:.1f} MiB",
                     f"MiniBrowser {m['minibrowser']['pss'] / 1024:.1f} MiB", f"{r['ratio']:.3f}",
                     f"<= {r['target']:.2f}", f"{r['runs']} runs each"])
    if "bridge" in results:
        r = results["bridge"]
        m = r["medians_us"]
        for name, label in (("own", "bridge (a) resolving, own page"), ("app", "bridge (b) rejecting, server page"),
                            ("keyring", "bridge (c) get_recent_machine vs one keyring read")):
            if name in r["ratios"]:
                baseline = bridge_bench.BASELINE_OF[name]
                rows.append([label, f"{m[name]:.1f} us", f"{baseline} {m[baseline]:.1f} us",
                             f"{r['ratios'][name]:.3f}", f"<= {r['targets'][name]:.2f}",
                             f"{r['rounds']} rounds each"])
    if "session" in results:
        rows.extend(session_bench.summary_rows(results["session"]))
    if "remote" in results:
        rows.extend(remote_bench.summary_rows(results["remote"]))
    if "refusal" in results:
        r = results["refusal"]
        m = r["ui_medians_us"]
        for name in ("big", "limit"):
            rows.append([f"refused call, {refusal_bench.LABELS[name]} (UI thread CPU)", f"{m[name]:.1f} us",
                         f"small refused call {m['small']:.1f} us", f"{r['ratios'][name]:.2f}",
                         "same order" if name == "big" else "(reference)",
                         f"{r['rounds']} rounds each"])
    return rows


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", default=",".join(DEFAULT_BENCHES),
                        help="comma-separated subset of " + ", ".join(BENCHES) + " (default all but day)")
    parser.add_argument("--startup-runs", type=int, default=11, help="starts of each (default 11)")
    parser.add_argument("--bridge-calls", type=int, default=2000, help="awaited calls per round (default 2000)")
    parser.add_argument("--bridge-rounds", type=int, default=9, help="rounds of each (default 9)")
    parser.add_argument("--keyring-calls", type=int, default=50,
                        help="bridge (c): calls per round of the keyring pair (default 50, 0 skips)")
    parser.add_argument("--memory-runs", type=int, default=3, help="runs of each (default 3)")
    parser.add_argument("--settle", type=float, default=4.0, help="memory: seconds before reading (default 4)")
    parser.add_argument("--refusal-calls", type=int, default=40,
                        help="refused calls per round (default 40)")
    parser.add_argument("--session-runs", type=int, default=3, help="session windows: runs of each (default 3)")
    parser.add_argument("--session-windows", type=int, default=3,
                        help="session windows opened per run (default 3)")
    parser.add_argument("--session-base-build", metavar="DIR",
                        help="session windows: also the application of this build folder (the build before a change)")
    parser.add_argument("--startup-base-build", metavar="DIR",
                        help="start-up: also the application of this build folder (the build before a change)")
    parser.add_argument("--startup-pss", type=float, default=3.0, metavar="S",
                        help="start-up: read the one-page memory S seconds after each report (default 3, 0 skips)")
    parser.add_argument("--remote-runs", type=int, default=3, help="remote screen: runs of each (default 3)")
    parser.add_argument("--remote-windows", type=int, default=3, help="remote screen: windows per run (default 3)")
    parser.add_argument("--remote-seconds", type=float, default=6.0,
                        help="remote screen: seconds of streaming measured (default 6)")
    parser.add_argument("--remote-base-build", metavar="DIR",
                        help="remote screen: also the application of this build folder (the build before a change)")
    parser.add_argument("--day-windows", type=int, default=10, help="technician's day: windows (default 10)")
    parser.add_argument("--day-minutes", type=float, default=10.0,
                        help="technician's day: minutes the windows stay live, each cycle (default 10)")
    parser.add_argument("--quick", action="store_true",
                        help="only the compared variants: none of the explaining ones, no traces")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    chosen = [b.strip() for b in options.only.split(",") if b.strip()]
    unknown = set(chosen) - set(BENCHES)
    if unknown:
        parser.error("unknown benchmark(s): " + ", ".join(sorted(unknown)))
    explain = not options.quick

    results: dict = {}
    began = time.monotonic()
    try:
        with bl.bench_session() as (desk, server):
            if "startup" in chosen:
                results["startup"] = startup_bench.measure(desk, server, options.startup_runs, explain=explain,
                                                           base_build=options.startup_base_build,
                                                           pss_after=options.startup_pss)
            if "bridge" in chosen:
                results["bridge"] = bridge_bench.measure(desk, server, options.bridge_calls, options.bridge_rounds,
                                                         options.keyring_calls, explain)
            if "memory" in chosen:
                results["memory"] = memory_bench.measure(desk, server, options.memory_runs, options.settle,
                                                         explain=explain)
            if "refusal" in chosen:
                results["refusal"] = refusal_bench.measure(desk, server, options.refusal_calls)
            if "session" in chosen:
                results["session"] = session_bench.measure(desk, server, options.session_runs,
                                                           options.session_windows,
                                                           base_build=options.session_base_build)
            if "remote" in chosen:
                results["remote"] = remote_bench.measure(desk, server, options.remote_runs, options.remote_windows,
                                                         options.remote_seconds,
                                                         base_build=options.remote_base_build)
            if "day" in chosen:
                results["day"] = remote_bench.technician_day(desk, server, options.day_windows,
                                                             options.day_minutes)
    except bl.BenchError as error:
        print(f"run_all: {error}", file=sys.stderr)
        return 1
    elapsed = time.monotonic() - began

    print("\nWhole-application benchmarks (medians; ratio = application / baseline, same run, interleaved)")
    bl.print_table(["benchmark", "application", "baseline", "ratio", "target", "runs"], summary_rows(results))
    print(f"(took {elapsed:.0f} s)")
    if "startup" in results:
        startup_bench.print_report(results["startup"])
    if "bridge" in results:
        bridge_bench.print_report(results["bridge"])
    if "memory" in results:
        memory_bench.print_report(results["memory"])
    if "refusal" in results:
        refusal_bench.print_report(results["refusal"])
    if "session" in results:
        session_bench.print_report(results["session"])
    if "remote" in results:
        remote_bench.print_report(results["remote"])
    if "day" in results:
        remote_bench.print_day(results["day"])
    bl.write_json(options.json, results)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
