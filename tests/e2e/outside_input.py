"""What tests of input from outside share: another program the user types
in, and startup ids with the X server's own time, as a desktop's launcher
hands them to the program it starts."""

import subprocess
import threading
from pathlib import Path

from harness import wait_until


class TypingProgram:
    """tests/e2e/typing_window.py on the private display, and the keys it got."""

    def __init__(self, desktop, title: str = "Typing here"):
        self.desktop = desktop
        self.title = title
        self.keys: list[str] = []
        self._lock = threading.Lock()
        self.proc = desktop.popen(["/usr/bin/python3", str(Path(__file__).with_name("typing_window.py")), title],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline().split()
        assert first[:1] == ["ready"], first
        threading.Thread(target=self._read, daemon=True).start()
        self.window = desktop.wait_for_window(f"^{title}$")
        assert self.window

    def _read(self):
        for line in self.proc.stdout:
            with self._lock:
                self.keys.append(line.strip())

    def got(self) -> list[str]:
        with self._lock:
            return list(self.keys)

    def wait_keys(self, keys: list[str], timeout: float = 30) -> bool:
        """True once the keys so far end with `keys`."""
        return wait_until(lambda: self.got()[-len(keys):] == keys, timeout)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def server_time(desktop) -> int:
    """The X server's time now (what the user's latest input is stamped near)."""
    out = desktop.run(["/usr/bin/python3", "-c",
                       "import gi; gi.require_version('Gtk', '3.0'); gi.require_version('GdkX11', '3.0');"
                       "from gi.repository import Gtk, GdkX11; w = Gtk.Window(); w.realize();"
                       "print(GdkX11.x11_get_server_time(w.get_window()))"],
                      capture_output=True, text=True, timeout=30, check=True)
    return int(out.stdout.strip())


def startup_env(desktop) -> dict:
    """The environment a launcher gives a program the user just started."""
    return {"DESKTOP_STARTUP_ID": f"qx-test-launch_TIME{server_time(desktop)}"}
