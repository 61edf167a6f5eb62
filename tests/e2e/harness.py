"""Runs the real application binary inside a private desktop and looks at
its windows the way a user would (xdotool, xwininfo, screenshots)."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from procs import Started, wait_until  # noqa: E402,F401  (wait_until: for the tests)

BUILD_DIR = Path(os.environ.get("QX_BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "release"))
APP_BINARY = BUILD_DIR / "native" / "app" / "qx-remote-desktop"
ARTIFACTS = Path(os.environ.get("QX_ARTIFACTS_DIR", BUILD_DIR / "test-artifacts"))


class AppRun:
    """One run of the application. Stop it with stop(); its exit status is
    then in returncode."""

    def __init__(self, desktop, binary: Path = APP_BINARY, extra_env: dict | None = None, keep_stdout: bool = True,
                 args: list[str] | None = None):
        self.desktop = desktop
        env = dict(desktop.env)
        # The shell's debug lines (on standard output) are the facts tests
        # wait for: which page a window shows, a reply sent, a menu item
        # handled, a download's state.
        env["G_MESSAGES_DEBUG"] = "qx-shell"
        env.update(extra_env or {})
        self.env = env
        # keep_stdout: standard output (GLib's debug lines) joins the log.
        self._run = Started([binary, *(args or [])], env, Path(desktop.home) / "logs" / f"app-{time.monotonic_ns()}.stderr",
                            **({} if keep_stdout else {"stdout": subprocess.DEVNULL}))
        self.proc = self._run.proc
        self.returncode = None

    @property
    def pid(self) -> int:
        return self.proc.pid

    def stderr(self) -> str:
        return self._run.log()

    def logged(self, text: str) -> int:
        """How many lines of the log hold `text`."""
        return sum(1 for line in self.stderr().splitlines() if text in line)

    def wait_log(self, text: str, count: int = 1, timeout: float = 30.0):
        """Waits until `count` lines of the log hold `text` (a debug line
        such as 'window main: page "Cannot open the page"')."""
        assert wait_until(lambda: self.logged(text) >= count, timeout), \
            f"waited in vain for {count} x {text!r}; log:\n{self.stderr()}"

    def wait_page(self, label: str, title: str, count: int = 1, timeout: float = 30.0):
        """Waits until the window `label` has shown a page titled `title`
        `count` times."""
        self.wait_log(f'window {label}: page "{title}"', count, timeout)

    def pixels(self, window_id: str) -> bytes:
        """What the window shows, as raw pixels."""
        return subprocess.run(["import", "-window", window_id, "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=60).stdout

    def wait_still(self, window_id: str, timeout: float = 30.0) -> bytes:
        """Waits until two grabs of the window in a row are the same: it has
        drawn what it was about to; gives those pixels."""
        last = [None]

        def still():
            now = self.pixels(window_id)
            same, last[0] = now == last[0], now
            return same
        assert wait_until(still, timeout), f"window {window_id} kept changing"
        return last[0]

    def xdotool(self, *args, check=False) -> subprocess.CompletedProcess:
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=check,
                              timeout=30)

    def windows(self, title: str) -> list[str]:
        """Visible windows whose title is exactly `title`."""
        out = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$").stdout
        return [w for w in out.split() if w]

    def windows_matching(self, pattern: str) -> list[str]:
        """Visible windows whose whole title matches the regular expression."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{pattern}$"], env=self.env,
                             capture_output=True, text=True, timeout=120).stdout
        return [w for w in out.split() if w]

    def wait_window(self, title: str, timeout: float = 30.0) -> str:
        found = wait_until(lambda: self.windows(title), timeout)
        assert found, f"no window titled {title!r} appeared; stderr:\n{self.stderr()}"
        return found[0]

    def active_window(self) -> str | None:
        out = self.xdotool("getactivewindow").stdout.split()
        return out[0] if out else None

    def activate(self, window_id: str):
        self.xdotool("windowactivate", "--sync", window_id, check=True)

    def wait_active(self, window_id: str, timeout: float = 15.0) -> bool:
        """Waits until the window manager gives `window_id` the focus: the
        sign that a focus request arrived, and no window was made instead."""
        return bool(wait_until(lambda: self.active_window() == window_id, timeout))

    def geometry(self, window_id: str) -> dict:
        out = subprocess.run(["xwininfo", "-id", window_id], env=self.env, capture_output=True, text=True,
                             timeout=30).stdout
        def field(name):
            m = re.search(rf"{name}:\s+(-?\d+)", out)
            return int(m.group(1)) if m else None
        return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
                "width": field("Width"), "height": field("Height")}

    def click(self, window_id: str):
        """A left click in the middle of the window (a user gesture for the
        page)."""
        geometry = self.geometry(window_id)
        self.activate(window_id)
        self.xdotool("mousemove", "--window", window_id, str(geometry["width"] // 2), str(geometry["height"] // 2),
                     "click", "1", check=True)

    def type_text(self, text: str):
        self.xdotool("type", "--delay", "20", text, check=True)

    def key(self, name: str):
        self.xdotool("key", name, check=True)

    def release_keyboard(self, label: str, window_id: str, times: int = 1):
        """A session window on the server's page holds the keyboard once the
        user clicks into it or switches to it, and its keys go to the page:
        clicks into the window `window_id` unless it has captured `times`
        times already, waits for that capture and gives the keyboard back
        with Ctrl+Alt, as a user does before using the window's own keys
        (find, print, reload)."""
        if self.logged(f"window {label}: keyboard captured") < times:
            self.click(window_id)
        self.wait_log(f"window {label}: keyboard captured", times)
        self.key("ctrl+alt")
        self.wait_log(f"window {label}: keyboard released (by the user)", times)

    def close_window(self, window_id: str):
        """Closes a window as a user does: the window manager's close key.
        A session window on the server's page holds the keyboard: Ctrl+Alt
        gives it back first. The window may take the keyboard only once it
        has the focus, after the first Ctrl+Alt: tries until it is gone."""
        for _ in range(5):
            self.xdotool("windowactivate", "--sync", window_id)
            self.xdotool("key", "--clearmodifiers", "ctrl+alt")
            self.xdotool("key", "--clearmodifiers", "alt+F4")
            if wait_until(lambda: not self.shown(window_id), 5):
                return

    def shown(self, window_id: str) -> bool:
        """Whether the window exists and is on screen."""
        out = subprocess.run(["xwininfo", "-id", window_id], env=self.env, capture_output=True, text=True, timeout=30)
        return out.returncode == 0 and "IsViewable" in out.stdout

    def connect(self, server, text: str | None = None, title: str = "Tolvarine Remote Desktop"):
        """Types the server URL into the connect page and presses Enter, as a
        user does once the page has given the input the focus. The page
        focuses the input only after asking for the stored URL, so a first
        attempt can lose keys: retype until the server sees the jump."""
        text = text if text is not None else server.url()
        self.wait_window(title)
        for _ in range(6):
            self.xdotool("key", "--clearmodifiers", "ctrl+a")
            self.type_text(text)
            self.key("Return")
            if server.wait_request("/dashboard", timeout=5):
                return
        raise AssertionError(f"the connect page never jumped to the dashboard; stderr:\n{self.stderr()}")

    def alive(self) -> bool:
        return self.proc.poll() is None

    def wait_exit(self, timeout: float = 30.0) -> int | None:
        try:
            self.returncode = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.returncode

    def stop(self):
        """SIGTERM to the application (SIGKILL after 10 s), then whatever it
        left running."""
        self.returncode = self._run.stop(orderly=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def screenshot(desktop, name: str) -> Path:
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    path = ARTIFACTS / name
    desktop.screenshot(str(path))
    print(f"screenshot: {path}")
    return path


# The application's items in the keyring, and a call from a control page.
SERVICE = "com.tolvarine.qxrd"


def lookup(desktop, account):
    result = desktop.secret_tool("lookup", "service", SERVICE, "account", account)
    return result.stdout.decode() if result.returncode == 0 else None


def store(desktop, account, value):
    result = desktop.secret_tool("store", "--label", f"test {account}", "service", SERVICE, "account", account,
                                 input=value.encode())
    assert result.returncode == 0, result.stderr


def invoke(server, channel, name, args=None, timeout=30.0):
    """Runs one bridge call in the control page on `channel`; its report."""
    js = f"return await invoke({json.dumps(name)}, {json.dumps(args) if args is not None else 'undefined'});"
    return server.run(channel, js, timeout)
