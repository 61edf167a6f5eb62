#!/usr/bin/python3
"""Start-up: exec -> the stored server's dashboard loaded and reporting back.

The application starts with the stand-in server stored in the keyring, so its
main window opens <server>/dashboard; MiniBrowser is started on that same URL
with its web processes in bubblewrap (--enable-sandbox), as the
application's are. A run ends when the dashboard's load report reaches the
server (arrival time at the server minus the time just before exec). Runs
alternate; figures are ratios of medians:

  (a) defaults       app / mb-sandbox: both at their defaults (the
                     application chooses its rendering mode itself; on a
                     machine without a GPU it turns accelerated compositing
                     off, MiniBrowser composites on software GL)
  (b) same mode      app / the sandboxed MiniBrowser in the application's
                     mode: mb-sandbox-nocomp (WEBKIT_DISABLE_COMPOSITING_MODE=1,
                     WebKit's own switch) where the application runs without
                     compositing, mb-sandbox itself where it keeps the default

Alongside the total, each run notes when things happened (all from exec):
  window   the window manager lists the first window (xprop -spy)
  web      the web process alive at the end was started (/proc, 10 ms steps)
  nav      the dashboard document's navigation started (performance.timeOrigin)
  get      GET /dashboard reached the server
and the CPU time each kind of process had used by then (/proc, 10 ms steps),
which the machine's other load disturbs far less than the wall time.

With --pss S each run also reads the memory of the whole process tree S
seconds after the report (PSS and USS from smaps_rollup, as the memory bench
does), with the one page loaded and, for the application, whatever it keeps
ready by then (the spare view for the next window): the one-page figures.

With --base-build DIR another build of the application (the build before a
change) runs in the same rotation as "base", so app / base is the change's
effect measured like for like.

With --explain more variants run in the same rotation:
  minibrowser          MiniBrowser at its defaults, no sandbox
  app-hw-default       the application shown a render node (the tests'
                       preloaded shim), so it keeps WebKit's default
                       acceleration: against mb-sandbox, like for like in
                       the default mode
and a few extra starts of the application under dbus-monitor place its Secret
Service traffic (the connection opened ahead on its own thread, then the
start-up reads: the stored server and the certificate exceptions) on the
same time line. Those traced starts are not part of the medians.

    /usr/bin/python3 bench/app/startup_bench.py [--runs 7] [--explain] [--base-build DIR] [--pss S] [--app-env NAME=VALUE]
"""

from __future__ import annotations

import argparse
import subprocess
import threading
import time
from pathlib import Path

import benchlib as bl

TARGET_DEFAULTS = 0.90
TARGET_SAME_MODE = 1.03
SECRET_INTERFACE_PREFIX = "org.freedesktop.Secret."


class WindowWatch:
    """Times at which the window manager's client list gains a window."""

    def __init__(self, desk):
        self._proc = subprocess.Popen(["xprop", "-spy", "-root", "_NET_CLIENT_LIST"], env=desk.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._events: list[tuple[float, bool]] = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self._proc.stdout:
            with self._lock:
                self._events.append((time.monotonic(), "0x" in line))

    def first_window_after(self, t0: float) -> float | None:
        with self._lock:
            for t, has_window in self._events:
                if t >= t0 and has_window:
                    return t
        return None

    def stop(self):
        self._proc.terminate()
        self._proc.wait(5)


class BusTrace:
    """dbus-monitor --profile on the private bus: method calls and replies
    with their wall-clock time."""

    def __init__(self, desk):
        self._proc = subprocess.Popen(["dbus-monitor", "--session", "--profile"], env=desk.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines: list[list[str]] = []
        self._lock = threading.Lock()
        self._monitoring = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        # Becoming a monitor, it loses its bus name and prints that
        # (NameLost); from then on it sees every message of the run.
        if not self._monitoring.wait(10):
            raise bl.BenchError("dbus-monitor did not start monitoring the bus")

    def _read(self):
        for line in self._proc.stdout:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "sig" and fields[-1] == "NameLost":
                self._monitoring.set()
            with self._lock:
                self.lines.append(fields)

    def secret_calls(self, wall0: float) -> list[dict]:
        """Secret Service method calls after wall0, each with its reply time
        (both in seconds from wall0)."""
        calls: dict[tuple[str, str], dict] = {}
        ordered = []
        with self._lock:
            lines = list(self.lines)
        for f in lines:
            if len(f) < 5:
                continue
            try:
                t = float(f[1]) - wall0
            except ValueError:
                continue
            if t < 0:
                continue
            # mc: type time serial sender destination path interface member
            if f[0] == "mc" and len(f) >= 8 and (f[6].startswith(SECRET_INTERFACE_PREFIX) or
                                                 f[5].startswith("/org/freedesktop/secrets")):
                call = {"at": t, "member": f[6].rsplit(".", 1)[-1] + "." + f[7], "reply": None}
                calls[(f[3], f[2])] = call
                ordered.append(call)
            # mr / err: type time serial sender destination reply_serial
            elif f[0] in ("mr", "err") and len(f) >= 6:
                call = calls.get((f[4], f[5]))
                if call is not None and call["reply"] is None:
                    call["reply"] = t
        return ordered

    def stop(self):
        self._proc.terminate()
        self._proc.wait(5)


def one_start(desk, server, watch, argv, name, timeout=60.0, env=None, pss_after: float = 0.0) -> tuple[dict, bl.Launched]:
    """One start, up to the dashboard's report; the caller stops the run."""
    server.reset()
    run = bl.Launched(desk, argv, name, env)
    try:
        report = server.wait_report(lambda r: r.get("arrived") == "/dashboard", timeout)
        if report is None:
            raise bl.BenchError(f"{name}: the dashboard never reported within {timeout:g} s; log:\n"
                                f"{run.log_tail()}")
        root_ticks = bl.start_ticks(run.pid)
        processes = []
        cpu: dict[str, float] = {}
        for pid in bl.process_tree(run.pid):
            kind = bl.process_kind(pid)
            cpu[kind] = cpu.get(kind, 0.0) + (bl.cpu_seconds(pid) or 0.0)
            ticks = bl.start_ticks(pid)
            if pid != run.pid and ticks is not None and root_ticks is not None:
                processes.append({"kind": kind, "started": (ticks - root_ticks) / bl.CLOCK_TICKS})
        get = server.request_time("/dashboard")
        window = watch.first_window_after(run.started)
        result = {
            "total": report["_at"] - run.started,
            "report": report["_at"] - run.started,
            "get": get - run.started if get is not None else None,
            "nav": report["time_origin"] / 1000.0 - run.started_wall,
            "window": window - run.started if window is not None else None,
            "response_end_ms": report.get("response_end"),
            "dcl_ms": report.get("dom_content_loaded"),
            "load_ms": report.get("load"),
            "dashboard_requests": server.count("/dashboard"),
            "processes": processes,
            "cpu": cpu,
            "cpu_total": sum(cpu.values()),
        }
        webs = [p["started"] for p in processes if p["kind"] == "web"]
        result["web"] = max(webs) if webs else None
        result["web_processes"] = len(webs)
        if pss_after > 0:
            time.sleep(pss_after)
            memory = bl.tree_memory(run.pid)
            result["pss_kib"] = memory["pss"]
            result["uss_kib"] = memory["uss"]
            by_kind: dict[str, dict[str, int]] = {}
            for row in memory["processes"]:
                kind = by_kind.setdefault(row["kind"], {"pss": 0, "uss": 0, "count": 0})
                kind["pss"] += row["pss"]
                kind["uss"] += row["uss"]
                kind["count"] += 1
            result["memory_by_kind"] = by_kind
        return result, run
    except BaseException:
        run.stop()
        raise


def measure(desk, server, runs: int = 7, explain: bool = False, traced_runs: int = 5,
            warmup: bool = True, base_build: str | None = None, pss_after: float = 0.0,
            app_env: dict[str, str] | None = None) -> dict:
    base_binary = Path(base_build) / "native" / "app" / "qx-remote-desktop" if base_build else None
    bl.require(bl.app_binary(), bl.MINIBROWSER, *([bl.fake_dri_library()] if explain else []),
               *([base_binary] if base_binary else []))
    server.pages["/dashboard"] = bl.loaded_page("RMM dashboard")
    dashboard = server.url("/dashboard")
    sandboxed = [bl.MINIBROWSER, "--enable-sandbox", dashboard]
    variants = {
        "app": ([bl.app_binary()], bl.APP_ENV),
        "mb-sandbox": (sandboxed, None),
        "mb-sandbox-nocomp": (sandboxed, bl.NO_COMPOSITING_ENV),
    }
    if base_binary:
        variants["base"] = ([base_binary], bl.APP_ENV)
    if app_env:
        # The application with an engine setting tried out.
        variants["app-env"] = ([bl.app_binary()], {**bl.APP_ENV, **app_env})
    if explain:
        variants["minibrowser"] = ([bl.MINIBROWSER, dashboard], None)
        forced = bl.forced_render_node_env(Path(desk.home) / "fake-dri")
        variants["app-hw-default"] = ([bl.app_binary()], {**bl.APP_ENV, **forced})
    trace_keyring = traced_runs if explain else 0
    watch = WindowWatch(desk)
    mode = None
    try:
        # The application's rendering mode decides the same-mode baseline.
        _, run = one_start(desk, server, watch, variants["app"][0], "app", env=bl.APP_ENV)
        run.stop()  # debug lines go to stdout, which the application flushes as it ends
        mode = bl.app_rendering_mode(run.log())
        if mode is None:
            raise bl.BenchError("the application did not log its rendering mode; log:\n" + run.log_tail())
        if mode == "default":
            del variants["mb-sandbox-nocomp"]
        names = list(variants)
        samples: dict[str, list[dict]] = {n: [] for n in names}
        if warmup:
            # First starts fill the page cache and WebKit's caches in HOME.
            for name in names:
                bl.progress(f"start-up: warm-up {name}")
                argv, env = variants[name]
                _, run = one_start(desk, server, watch, argv, name, env=env)
                run.stop()
                bl.settle()
        for i, name in bl.interleaved(names, runs):
            argv, env = variants[name]
            result, run = one_start(desk, server, watch, argv, name, env=env, pss_after=pss_after)
            run.stop()
            samples[name].append(result)
            bl.progress(f"start-up: run {i + 1}/{runs} {name}: {result['total']:.3f} s")
            bl.settle()

        traces = []
        if trace_keyring:
            bus = BusTrace(desk)
            try:
                for i in range(trace_keyring):
                    result, run = one_start(desk, server, watch, variants["app"][0], "app-traced",
                                            env=bl.APP_ENV)
                    time.sleep(0.2)  # let the monitor catch up
                    calls = bus.secret_calls(run.started_wall)
                    # The connection opened ahead (proxy, session) comes
                    # first; the start-up reads begin with a search.
                    first_search = next((i for i, c in enumerate(calls) if c["member"].endswith(".SearchItems")),
                                        len(calls))
                    # Up to the dashboard's navigation: the trust verdicts of
                    # its document come later and are not on the way.
                    nav = result["nav"]
                    opening = calls[:first_search]
                    reading = [c for c in calls[first_search:] if c["at"] < nav]
                    result["secret_calls"] = reading
                    result["opening_calls"] = opening
                    if opening:
                        replies = [c["reply"] for c in opening if c["reply"] is not None]
                        result["opened"] = max(replies) if replies else None
                    if reading:
                        result["keyring_first"] = reading[0]["at"]
                        replies = [c["reply"] for c in reading if c["reply"] is not None]
                        result["keyring_done"] = max(replies) if replies else None
                    run.stop()
                    traces.append(result)
                    bl.progress(f"start-up: traced app run {i + 1}/{trace_keyring}: {result['total']:.3f} s, "
                                f"{len(result['opening_calls'])} + {len(result['secret_calls'])} Secret Service calls")
                    bl.settle()
            finally:
                bus.stop()
    finally:
        watch.stop()

    keys = ("total", "window", "nav", "get", "report", "web", "load_ms", "response_end_ms", "cpu_total", "pss_kib",
            "uss_kib")
    medians = {n: {k: bl.median([s[k] for s in samples[n] if s.get(k) is not None]) for k in keys}
               for n in names}
    for n in names:
        medians[n]["nav_to_report"] = bl.median([s["report"] - s["nav"] for s in samples[n]])
        for kind in ("ui", "web", "network", "sandbox"):
            medians[n]["cpu_" + kind] = bl.median([s["cpu"].get(kind, 0.0) for s in samples[n]])
            if pss_after > 0:
                for figure in ("pss", "uss", "count"):
                    medians[n][f"{figure}_{kind}"] = bl.median(
                        [s["memory_by_kind"].get(kind, {}).get(figure, 0) for s in samples[n]])
    traced = {}
    if traces:
        def med(f):
            values = [v for t in traces if (v := f(t)) is not None]
            return bl.median(values) if values else None
        traced = {
            "runs": len(traces),
            "total": med(lambda t: t["total"]),
            "window": med(lambda t: t.get("window")),
            "web": med(lambda t: t.get("web")),
            "keyring_first": med(lambda t: t.get("keyring_first")),
            "keyring_ms": med(lambda t: (t["keyring_done"] - t["keyring_first"]) * 1000
                              if t.get("keyring_done") is not None and t.get("keyring_first") is not None
                              else None),
            "keyring_to_nav_ms": med(lambda t: (t["nav"] - t["keyring_done"]) * 1000
                                     if t.get("keyring_done") is not None else None),
            "nav": med(lambda t: t["nav"]),
            "nav_to_report_ms": med(lambda t: (t["report"] - t["nav"]) * 1000),
            "calls": med(lambda t: len(t["secret_calls"])),
            "opening_calls": med(lambda t: len(t["opening_calls"])),
            "opened": med(lambda t: t.get("opened")),
        }
    same = "mb-sandbox-nocomp" if mode == "never" else "mb-sandbox"
    return {
        "runs": runs,
        "mode": mode,
        "same_mode_baseline": same,
        "samples": samples,
        "medians": medians,
        "ratio": bl.ratio(medians["app"]["total"], medians["mb-sandbox"]["total"]),
        "ratio_same_mode": bl.ratio(medians["app"]["total"], medians[same]["total"]),
        "pss_after": pss_after,
        "ratio_pss": (bl.ratio(medians["app"]["pss_kib"], medians["mb-sandbox"]["pss_kib"]) if pss_after > 0 else None),
        "ratio_base": (bl.ratio(medians["app"]["total"], medians["base"]["total"]) if "base" in medians else None),
        "ratio_base_nav": (bl.ratio(medians["app"]["nav"], medians["base"]["nav"]) if "base" in medians else None),
        "ratio_hw_default": (bl.ratio(medians["app-hw-default"]["total"], medians["mb-sandbox"]["total"])
                             if "app-hw-default" in medians else None),
        "target": TARGET_DEFAULTS,
        "target_same_mode": TARGET_SAME_MODE,
        "traces": traces,
        "traced": traced,
    }


def print_report(result: dict) -> None:
    names = list(result["samples"])
    med = result["medians"]
    base = med["mb-sandbox"]["total"]
    print(f"\nStart-up: exec -> dashboard load report at the server ({result['runs']} runs each, "
          f"interleaved; medians, seconds from exec; cpu = CPU seconds used by then; "
          f"the application's rendering mode: {result['mode']})")
    rows = []
    for n in names:
        m = med[n]
        totals = [s["total"] for s in result["samples"][n]]
        webs = bl.median([s["web_processes"] for s in result["samples"][n]])
        rows.append([n, f"{m['total']:.3f}", bl.spread(totals), f"{bl.ratio(m['total'], base):.3f}",
                     f"{m['window']:.3f}", f"{m['web']:.2f}", f"{webs:g}", f"{m['nav']:.3f}", f"{m['get']:.3f}",
                     f"{m['nav_to_report'] * 1000:.0f} ms", f"{m['cpu_ui']:.2f}", f"{m['cpu_web']:.2f}",
                     f"{m['cpu_network']:.2f}", f"{m['cpu_sandbox']:.2f}", f"{m['cpu_total']:.2f}"])
    bl.print_table(["variant", "total", "min..max", "vs mb-sbx", "window", "web", "webs", "nav", "get",
                    "nav->report", "cpu ui", "cpu web", "cpu net", "cpu sbx", "cpu all"], rows)
    print(f"(a) defaults:  app / mb-sandbox (medians): {result['ratio']:.3f}  (target <= {result['target']:.2f})")
    print(f"(b) same mode: app / {result['same_mode_baseline']} (medians): {result['ratio_same_mode']:.3f}  "
          f"(target <= {result['target_same_mode']:.2f})")
    if result.get("ratio_hw_default") is not None:
        print(f"    default mode, like for like: app-hw-default / mb-sandbox: {result['ratio_hw_default']:.3f}")
    if result.get("ratio_base") is not None:
        print(f"    the change, like for like: app / base (another build): total {result['ratio_base']:.3f}, "
              f"navigation start {result['ratio_base_nav']:.3f}; base / mb-sandbox "
              f"{bl.ratio(med['base']['total'], base):.3f}")
    if result.get("ratio_pss") is not None:
        print(f"\nOne page, {result['pss_after']:g} s after its report (medians; MiB; per kind of process: "
              f"PSS / USS (count)):")
        rows = []
        for n in names:
            m = med[n]
            rows.append([n, f"{m['pss_kib'] / 1024:.1f}", f"{m['uss_kib'] / 1024:.1f}",
                         f"{bl.ratio(m['pss_kib'], med['mb-sandbox']['pss_kib']):.3f}"] +
                        [f"{m['pss_' + k] / 1024:.1f} / {m['uss_' + k] / 1024:.1f} ({m['count_' + k]:g})"
                         for k in ("ui", "web", "network", "sandbox")])
        bl.print_table(["variant", "PSS", "USS", "PSS vs mb-sbx", "ui", "web", "network", "sandbox"], rows)
        print(f"one-page PSS: app / mb-sandbox (medians): {result['ratio_pss']:.3f}  (target <= 0.90)")
    same = med[result["same_mode_baseline"]]
    app = med["app"]
    print(f"app - {result['same_mode_baseline']}: total {(app['total'] - same['total']) * 1000:+.0f} ms; "
          f"first window {(app['window'] - same['window']) * 1000:+.0f} ms; "
          f"navigation start {(app['nav'] - same['nav']) * 1000:+.0f} ms; "
          f"navigation -> report {(app['nav_to_report'] - same['nav_to_report']) * 1000:+.0f} ms")
    traced = result.get("traced")
    if traced:
        print(f"traced app starts ({traced['runs']}, under dbus-monitor, not in the medians): "
              f"total {traced['total']:.3f} s; window {traced['window']:.3f}; web process {traced['web']:.2f}; "
              f"keyring connection opened ahead by {traced['opened'] or float('nan'):.3f} "
              f"({traced['opening_calls']:.0f} D-Bus calls, own thread); "
              f"start-up reads from {traced['keyring_first']:.3f}, "
              f"{traced['keyring_ms']:.0f} ms ({traced['calls']:.0f} D-Bus calls, workers); "
              f"last keyring answer -> dashboard navigation {traced['keyring_to_nav_ms']:.0f} ms; "
              f"navigation -> report {traced['nav_to_report_ms']:.0f} ms")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="measured starts of each (default 7)")
    parser.add_argument("--explain", action="store_true",
                        help="also MiniBrowser unsandboxed and the application in the default mode, and trace the keyring")
    parser.add_argument("--traced-runs", type=int, default=5, metavar="N",
                        help="with --explain: application starts under dbus-monitor (default 5)")
    parser.add_argument("--pss", type=float, default=0.0, metavar="S",
                        help="also read the tree's memory S seconds after each report (default 0: not read)")
    parser.add_argument("--base-build", metavar="DIR",
                        help="also the application of this build folder (the build before a change)")
    parser.add_argument("--app-env", action="append", metavar="NAME=VALUE", default=[],
                        help="also the application with this variable set (repeatable)")
    parser.add_argument("--json", metavar="FILE", help="write every sample here")
    options = parser.parse_args()
    with bl.bench_session() as (desk, server):
        result = measure(desk, server, options.runs, options.explain, options.traced_runs,
                         base_build=options.base_build, pss_after=options.pss,
                         app_env=dict(e.split("=", 1) for e in options.app_env))
    print_report(result)
    bl.write_json(options.json, result)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
