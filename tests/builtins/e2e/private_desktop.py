"""A private desktop for the end-to-end tests: an Xvfb display, the openbox
window manager and a D-Bus session bus, all under a throwaway home, so
nothing reaches the real user's display, bus or files. Everything started
here is stopped by its PID."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path


def private_home(root: Path) -> dict[str, str]:
    """HOME and the XDG folders under `root`, created, as environment
    variables."""
    folders = {
        "HOME": root / "home",
        "XDG_DATA_HOME": root / "data",
        "XDG_CONFIG_HOME": root / "config",
        "XDG_CACHE_HOME": root / "cache",
        "XDG_RUNTIME_DIR": root / "runtime",
    }
    for path in folders.values():
        path.mkdir(parents=True, exist_ok=True)
    folders["XDG_RUNTIME_DIR"].chmod(0o700)
    return {name: str(path) for name, path in folders.items()}


def _stop(proc: subprocess.Popen | None):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)


class PrivateDesktop:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="qx-builtins-desktop-"))
        self.env: dict[str, str] = {}
        self._xvfb = self._wm = None
        self._bus_pid: int | None = None

    def __enter__(self) -> "PrivateDesktop":
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
        env.update(private_home(self.root))
        # No accessibility bus: nothing here needs one.
        env["NO_AT_BRIDGE"] = "1"
        env["GDK_BACKEND"] = "x11"

        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not report a display")
        env["DISPLAY"] = f":{number}"

        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, capture_output=True, text=True, check=True, timeout=30).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"], self._bus_pid = out[0], int(out[1])

        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                   capture_output=True, text=True, timeout=30)
            if "window id" in probe.stdout:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("openbox did not start")
        self.env = env

    def __exit__(self, *exc):
        _stop(self._wm)
        if self._bus_pid is not None:
            try:
                os.kill(self._bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        _stop(self._xvfb)
        shutil.rmtree(self.root, ignore_errors=True)
