#!/usr/bin/python3
"""A private, throwaway desktop session for tests and manual runs.

Nothing here touches the real user's display, session bus, keyring or home:
every piece runs under a fresh temporary HOME with its own X server, window
manager, D-Bus session bus and gnome-keyring, and is stopped by PID at the end.

Library use::

    from desktop import PrivateDesktop

    with PrivateDesktop() as desk:                 # display, WM, keyring
        subprocess.run([...], env=desk.env)
        desk.secret_tool("lookup", "service", "s", "account", "a")
        desk.screenshot("shot.png")

    PrivateDesktop(display=False, window_manager=False)   # bus + keyring only
    PrivateDesktop(accessibility=True)   # with an AT-SPI bus: programs inside
                                         # export their accessibility trees

Command line::

    /usr/bin/python3 tests/support/desktop.py [--screenshot PNG]
        [--wait-title TITLE] [--wait-timeout S] [--settle S] [--timeout S]
        [--no-keyring] [--no-window-manager] [--screen WxHxD] [--activation]
        [--accessibility] -- command args...

runs the command inside a fresh desktop, optionally waits for a window titled
TITLE and saves a screenshot (printing its path), waits for the command and
exits with its status, stopping everything on the way out (also on Ctrl-C and
SIGTERM).
"""

from __future__ import annotations

import argparse
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Sequence

sys.path.insert(0, str(Path(__file__).resolve().parent))
from procs import WaitTimeout, descendants, terminate, wait_for  # noqa: E402

SECRETS_NAME = "org.freedesktop.secrets"
DEFAULT_KEYRING_PASSWORD = "qx-test-keyring"
SCREEN = "1920x1080x24"

# Variables that would lead a child to the real user's session.
_SESSION_VARIABLES = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
    "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "GNOME_KEYRING_CONTROL",
    "GNOME_KEYRING_PID", "SSH_AUTH_SOCK", "SESSION_MANAGER", "XDG_SESSION_ID",
    "XDG_SESSION_TYPE", "XDG_SESSION_CLASS", "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP",
    "XDG_SEAT", "XDG_VTNR", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
)

_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {service_dirs}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class DesktopError(RuntimeError):
    """A part of the private desktop failed to start."""


def _wait_until(predicate, timeout: float, what: str, interval: float = 0.05):
    try:
        return wait_for(predicate, timeout, what, interval)
    except WaitTimeout as error:
        raise DesktopError(str(error)) from None


def private_home(root: Path) -> dict[str, str]:
    """HOME and the XDG folders under `root`, created, as environment
    variables (XDG_RUNTIME_DIR with mode 700)."""
    home = root / "home"
    folders = {
        "HOME": home,
        "XDG_DATA_HOME": home / ".local/share",
        "XDG_CONFIG_HOME": home / ".config",
        "XDG_CACHE_HOME": home / ".cache",
        "XDG_RUNTIME_DIR": root / "runtime",
    }
    for path in folders.values():
        path.mkdir(parents=True, exist_ok=True)
    os.chmod(folders["XDG_RUNTIME_DIR"], 0o700)
    return {name: str(path) for name, path in folders.items()}


class PrivateDesktop:
    """A throwaway desktop session; see the module documentation.

    Methods: start(), stop(), start_keyring(), stop_keyring(), secret_tool(),
    run(), popen(), gdbus_call(), name_owner_pid(), find_window(),
    wait_for_window(), screenshot(), fresh_home(); properties keyring_pid,
    keyring_password, root.

    Attributes (valid after start()):
      env      dict of environment variables for processes run inside it
               (QX_TEST_PRIVATE_DESKTOP=1 tells test programs where they are)
      home     Path of the throwaway home directory
      display  ":N", or None without a display
      bus_address  the private session bus address
      runtime_dir  Path of XDG_RUNTIME_DIR (mode 700)

    With accessibility=True the session has its own accessibility bus
    (at-spi-bus-launcher, whose bus starts the registry on demand) and
    programs are not told to leave their accessibility bridge off, so a test
    can read their trees and hear their events (tests/support/atspi_probe.py).
    """

    def __init__(self, display: bool = True, window_manager: bool = True, keyring: bool = True,
                 activation: bool = False, keyring_password: str = DEFAULT_KEYRING_PASSWORD,
                 screen: str = SCREEN, accessibility: bool = False):
        self._screen = screen
        self._want_accessibility = accessibility
        self._want_display = display
        self._want_window_manager = window_manager and display
        self._want_keyring = keyring
        self._activation = activation
        self._keyring_password = keyring_password
        self._root: Path | None = None
        self._procs: dict[str, subprocess.Popen] = {}
        self._started: list[subprocess.Popen] = []  # via popen(); ended by stop()
        self.env: dict[str, str] = {}
        self.home: Path | None = None
        self.runtime_dir: Path | None = None
        self.display: str | None = None
        self.bus_address: str | None = None

    # -- lifecycle -----------------------------------------------------------

    def __enter__(self) -> "PrivateDesktop":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> "PrivateDesktop":
        """Starts every part; on any failure stops what was started and raises."""
        try:
            self._make_home()
            for attempt in range(3):
                if self._want_display:
                    self._start_display()
                if not self._want_window_manager:
                    break
                try:
                    self._start_window_manager()
                    break
                except DesktopError:
                    # Rarely the new display refuses its first real client
                    # (another server on the same number elsewhere on the
                    # machine): start over on another number.
                    if attempt == 2:
                        raise
                    for name in ("window_manager", "display"):
                        proc = self._procs.pop(name, None)
                        if proc is not None:
                            terminate([proc.pid])
                            proc.wait()
            self._start_bus()
            if self._want_accessibility:
                self._start_accessibility_bus()
            if self._want_keyring:
                self.start_keyring()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        """Stops everything this desktop started, by PID, and removes its home.

        Safe to call more than once and after a failed start."""
        # Processes the bus started for us (activation) and children of ours.
        pids: list[int] = []
        if self.bus_address and "bus" in self._procs and self._procs["bus"].poll() is None:
            pids += self._bus_peer_pids()
        for proc in self._procs.values():
            pids += descendants(proc.pid)
        # Only those still running: a reaped PID may belong to someone else by now.
        pids += [p.pid for p in self._started if p.poll() is None]
        order = ["accessibility", "keyring", "bus", "window_manager", "display"]
        ours = [self._procs[name].pid for name in order if name in self._procs]
        terminate([p for p in dict.fromkeys(pids) if p not in ours and p != os.getpid()])
        for name in order:
            proc = self._procs.pop(name, None)
            if proc is not None:
                terminate([proc.pid])
                proc.wait()
        for proc in self._started:
            if proc.poll() is None:
                proc.wait()
        self._started.clear()
        if self._root is not None:
            shutil.rmtree(self._root, ignore_errors=True)
            self._root = None

    @property
    def root(self) -> Path | None:
        """The desktop's own folder (home, runtime folder, logs); removed by stop()."""
        return self._root

    def fresh_home(self) -> dict[str, str]:
        """The desktop's environment with a new, empty HOME and XDG folders,
        for one test of many sharing the desktop. They live in the desktop's
        folder and go with it (helper processes of a finished program may
        still write there for a moment). The path stays short: the web view's
        sandbox puts sockets in XDG_RUNTIME_DIR, and a socket path has at
        most 107 bytes."""
        env = dict(self.env)
        env.update(private_home(Path(tempfile.mkdtemp(prefix="h", dir=self._root))))
        return env

    # -- keyring -------------------------------------------------------------

    def start_keyring(self) -> int:
        """Starts gnome-keyring-daemon (secrets only) and unlocks the login
        keyring with the desktop's password; returns its PID once it owns
        org.freedesktop.secrets."""
        if "keyring" in self._procs and self._procs["keyring"].poll() is None:
            raise DesktopError("the keyring daemon is already running")
        log = open(self._root / "logs" / "keyring.log", "ab")
        proc = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=log, stderr=log, env=self.env, start_new_session=True)
        log.close()
        self._procs["keyring"] = proc
        proc.stdin.write(self._keyring_password.encode())
        proc.stdin.close()

        def owned_by_it():
            if proc.poll() is not None:
                raise DesktopError(f"gnome-keyring-daemon exited with {proc.returncode}: "
                                   f"{self._log_tail('keyring')}")
            return self.name_owner_pid(SECRETS_NAME) == proc.pid

        _wait_until(owned_by_it, 20, "gnome-keyring-daemon to own " + SECRETS_NAME)
        return proc.pid

    def stop_keyring(self) -> None:
        """Stops the keyring daemon by its PID and waits until the Secret
        Service name has no owner. Without activation nothing restarts it."""
        proc = self._procs.pop("keyring", None)
        if proc is None:
            return
        terminate([proc.pid])
        proc.wait()
        _wait_until(lambda: self.name_owner_pid(SECRETS_NAME) is None, 10,
                    SECRETS_NAME + " to lose its owner")

    @property
    def keyring_password(self) -> str:
        """The password of the login keyring (to type into an unlock prompt)."""
        return self._keyring_password

    @property
    def service_dir(self) -> Path | None:
        """The bus's service folder when it starts nothing else
        (activation=False): a service file written there lets the bus start
        that program on demand."""
        return None if self._activation or self._root is None else self._root / "services"

    @property
    def keyring_pid(self) -> int | None:
        proc = self._procs.get("keyring")
        return proc.pid if proc is not None and proc.poll() is None else None

    def secret_tool(self, *args: str, input: str | bytes | None = None,
                    timeout: float = 60) -> subprocess.CompletedProcess:
        """Runs `secret-tool ARGS` inside the session; stdout/stderr as bytes."""
        if isinstance(input, str):
            input = input.encode()
        return subprocess.run(["secret-tool", *args], input=input, capture_output=True,
                              env=self.env, timeout=timeout)

    # -- running things ------------------------------------------------------

    def run(self, args: Sequence[str], **kwargs) -> subprocess.CompletedProcess:
        """subprocess.run inside the session (env defaults to self.env)."""
        kwargs.setdefault("env", self.env)
        return subprocess.run(list(args), **kwargs)

    def popen(self, args: Sequence[str], **kwargs) -> subprocess.Popen:
        """subprocess.Popen inside the session; stop() ends it if still running."""
        kwargs.setdefault("env", self.env)
        kwargs.setdefault("start_new_session", True)
        proc = subprocess.Popen(list(args), **kwargs)
        self._started.append(proc)
        return proc

    def gdbus_call(self, dest: str, path: str, method: str, *args: str,
                   timeout: float = 30) -> subprocess.CompletedProcess:
        """`gdbus call` on the private session bus; text output."""
        return subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                               "--method", method, *args],
                              capture_output=True, text=True, env=self.env, timeout=timeout)

    def name_owner_pid(self, name: str) -> int | None:
        """PID of the process owning `name` on the private bus, or None."""
        result = self.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if result.returncode != 0:
            return None
        # "(uint32 1234,)"
        return int(result.stdout.split()[1].rstrip(",)"))

    def find_window(self, title: str) -> str | None:
        """Id of a window whose name matches `title` (xdotool regex), or None."""
        if self.display is None:
            raise DesktopError("this desktop has no display")
        result = subprocess.run(["xdotool", "search", "--name", title], capture_output=True,
                                text=True, env=self.env, timeout=30)
        ids = result.stdout.split()
        return ids[0] if ids else None

    def wait_for_window(self, title: str, timeout: float = 30) -> str | None:
        """Waits up to `timeout` s for a window titled `title`; its id or None."""
        try:
            return _wait_until(lambda: self.find_window(title), timeout, f"window {title!r}", 0.2)
        except DesktopError:
            return None

    def screenshot(self, path: str | os.PathLike) -> Path:
        """Saves the whole screen as PNG (`import -window root`)."""
        if self.display is None:
            raise DesktopError("this desktop has no display")
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True,
                       capture_output=True, timeout=60)
        return path

    # -- parts ---------------------------------------------------------------

    def _make_home(self) -> None:
        self._root = Path(tempfile.mkdtemp(prefix="qx-desktop-"))
        for sub in ("logs", "services"):
            (self._root / sub).mkdir()
        env = {k: v for k, v in os.environ.items() if k not in _SESSION_VARIABLES}
        env.update(private_home(self._root))
        # No dconf: not part of the test. No accessibility bus either unless
        # asked for (without one, each bridge would look for it in vain).
        if not self._want_accessibility:
            env["NO_AT_BRIDGE"] = "1"
        env.update({
            "GSETTINGS_BACKEND": "memory",
            "PYTHONDONTWRITEBYTECODE": "1",
            "QX_TEST_PRIVATE_DESKTOP": "1",
        })
        self.env = env
        self.home = Path(env["HOME"])
        self.runtime_dir = Path(env["XDG_RUNTIME_DIR"])

    def _start_display(self) -> None:
        # A random number well away from the low ones other tools assume
        # (:0, :1, :99), retried when another server wins the race for it.
        rng = random.SystemRandom()
        for _ in range(20):
            number = rng.randrange(200, 900)
            lock = Path(f"/tmp/.X{number}-lock")
            socket = Path(f"/tmp/.X11-unix/X{number}")
            if lock.exists() or socket.exists():
                continue
            # -displayfd: the server writes the number once it accepts
            # clients; its socket appears earlier than that.
            read_fd, write_fd = os.pipe()
            log = open(self._root / "logs" / "xvfb.log", "ab")
            try:
                proc = subprocess.Popen(
                    ["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0", self._screen,
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_fd,), stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                    env=self.env, start_new_session=True)
            finally:
                os.close(write_fd)
                log.close()
            with os.fdopen(read_fd, "rb") as pipe:
                ready, _, _ = select.select([pipe], [], [], 30)
                reported = pipe.readline().strip().decode() if ready else ""  # "" when it gave up
            # (With -displayfd Xvfb writes no lock file; a server already on
            # this number makes it fail to listen and exit instead.)
            # A client must get through, too: two desktops starting at once
            # can pick the same number, and a client may then reach the
            # other one's server (abstract socket), which refuses it.
            if reported == str(number) and socket.exists() and proc.poll() is None and \
                    self._display_answers(f":{number}"):
                self._procs["display"] = proc
                self.display = f":{number}"
                self.env["DISPLAY"] = self.display
                return
            terminate([proc.pid])
            proc.wait()
        raise DesktopError(f"no free X display found: {self._log_tail('xvfb')}")

    def _display_answers(self, display: str) -> bool:
        result = subprocess.run(["xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                                capture_output=True, env=self.env, timeout=30)
        return result.returncode == 0

    def _start_window_manager(self) -> None:
        log = open(self._root / "logs" / "openbox.log", "ab")
        proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log,
                                stdin=subprocess.DEVNULL, env=self.env, start_new_session=True)
        log.close()
        self._procs["window_manager"] = proc

        def managing():
            if proc.poll() is not None:
                raise DesktopError(f"openbox exited with {proc.returncode}: {self._log_tail('openbox')}")
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                    capture_output=True, text=True, env=self.env)
            return "window id" in result.stdout

        _wait_until(managing, 10, "openbox to manage the screen")

    def _start_bus(self) -> None:
        socket = self.runtime_dir / "bus"
        if self._activation:
            service_dirs = "<standard_session_servicedirs/>"
        else:
            # An empty service folder: nothing is started on demand, so a
            # stopped keyring stays stopped.
            service_dirs = f"<servicedir>{self._root / 'services'}</servicedir>"
        config = self._root / "session.conf"
        config.write_text(_BUS_CONFIG.format(socket=socket, service_dirs=service_dirs))
        log = open(self._root / "logs" / "dbus.log", "ab")
        proc = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL, env=self.env,
            start_new_session=True)
        log.close()
        self._procs["bus"] = proc
        address = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not address:
            raise DesktopError(f"dbus-daemon did not start (exit {proc.poll()}): {self._log_tail('dbus')}")
        self.bus_address = address
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_accessibility_bus(self) -> None:
        log = open(self._root / "logs" / "at-spi.log", "ab")
        proc = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=log, stderr=log, stdin=subprocess.DEVNULL, env=self.env,
                                start_new_session=True)
        log.close()
        self._procs["accessibility"] = proc

        def launched():
            if proc.poll() is not None:
                raise DesktopError(f"at-spi-bus-launcher exited with {proc.returncode}: "
                                   f"{self._log_tail('at-spi')}")
            return self.name_owner_pid("org.a11y.Bus") == proc.pid

        _wait_until(launched, 30, "the accessibility bus")

    def _log_tail(self, name: str, lines: int = 20) -> str:
        try:
            text = (self._root / "logs" / f"{name}.log").read_text(errors="replace")
        except OSError:
            return "(no log)"
        return "\n".join(text.splitlines()[-lines:]) or "(empty log)"

    def _bus_peer_pids(self) -> list[int]:
        """PIDs of every client on the private bus (all started on our behalf)."""
        result = self.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.ListNames", timeout=10)
        pids = []
        for token in result.stdout.replace("[", " ").replace("]", " ").replace(",", " ").split():
            name = token.strip("'()")
            if name.startswith(":"):
                pid = self.name_owner_pid(name)
                if pid is not None:
                    pids.append(pid)
        return pids


# -- command line ------------------------------------------------------------

def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--screenshot", metavar="PNG", help="save a screenshot here")
    parser.add_argument("--wait-title", metavar="TITLE",
                        help="wait for a window with this title before the screenshot")
    parser.add_argument("--wait-timeout", type=float, default=30, metavar="S",
                        help="how long to wait for the window (default 30)")
    parser.add_argument("--timeout", type=float, metavar="S",
                        help="terminate the command after S seconds (exit 124)")
    parser.add_argument("--settle", type=float, default=3, metavar="S",
                        help="seconds to let the window paint before the screenshot (default 3)")
    parser.add_argument("--no-keyring", action="store_true", help="start no keyring daemon")
    parser.add_argument("--no-window-manager", action="store_true", help="start no window manager")
    parser.add_argument("--screen", default=SCREEN, metavar="WxHxD",
                        help=f"the virtual screen (default {SCREEN})")
    parser.add_argument("--activation", action="store_true",
                        help="let the bus start installed services on demand")
    parser.add_argument("--accessibility", action="store_true",
                        help="give the session an accessibility (AT-SPI) bus")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args(argv)
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command given (put it after --)")

    stopping = {"signal": None}

    def on_signal(signum, _frame):
        stopping["signal"] = signum
        raise KeyboardInterrupt

    previous = {s: signal.signal(s, on_signal) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    desk = PrivateDesktop(window_manager=not options.no_window_manager, keyring=not options.no_keyring,
                          activation=options.activation, screen=options.screen,
                          accessibility=options.accessibility)
    proc = None
    status = 1
    try:
        desk.start()
        proc = desk.popen(command, start_new_session=True)
        started = time.monotonic()
        if options.wait_title is not None:
            window = desk.wait_for_window(options.wait_title, options.wait_timeout)
            if window is None:
                print(f"desktop.py: no window titled {options.wait_title!r} within "
                      f"{options.wait_timeout:g} s", file=sys.stderr)
            if options.screenshot:
                if window is not None:
                    time.sleep(options.settle)
                print(desk.screenshot(options.screenshot), flush=True)
        remaining = None
        if options.timeout is not None:
            remaining = max(0.0, options.timeout - (time.monotonic() - started))
        try:
            status = proc.wait(timeout=remaining)
            status = 128 - status if status < 0 else status
        except subprocess.TimeoutExpired:
            print(f"desktop.py: command still running after {options.timeout:g} s; stopping it",
                  file=sys.stderr)
            status = 124
        if options.screenshot and options.wait_title is None:
            # Without a title to wait for, the screen as the command left it.
            print(desk.screenshot(options.screenshot), flush=True)
    except KeyboardInterrupt:
        signum = stopping["signal"] or signal.SIGINT
        status = 128 + signum
    except DesktopError as error:
        print(f"desktop.py: {error}", file=sys.stderr)
        status = 1
    finally:
        for s, handler in previous.items():
            signal.signal(s, signal.SIG_IGN)
        if proc is not None and proc.poll() is None:
            terminate(descendants(proc.pid) + [proc.pid])
        desk.stop()
        for s, handler in previous.items():
            signal.signal(s, handler)
    return status


if __name__ == "__main__":
    sys.exit(main())
