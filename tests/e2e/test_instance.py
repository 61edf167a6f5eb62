"""One instance per session, and the launcher entry's actions: a second
launch hands over to the running application, `gapplication action` runs the
tray's items in it, or starts it over the bus when it is not running."""

import os
import subprocess
import time
from pathlib import Path

import pytest

from harness import APP_BINARY, BUILD_DIR, AppRun, lookup, wait_until
from outside_input import startup_env
from test_recovery import CONNECT_PAGE, UNREACHABLE, closed_port

APP_ID = "com.tolvarine.qxrd"
TITLE = "Tolvarine Remote Desktop"
TRAY_HOST = BUILD_DIR / "tests" / "e2e" / "qx-tray-host"


def action(desktop, name):
    result = desktop.run(["gapplication", "action", APP_ID, name], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr


def active_window(desktop) -> str:
    return desktop.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def activate(desktop, wid):
    desktop.run(["xdotool", "windowactivate", "--sync", wid], capture_output=True, timeout=30)
    assert wait_until(lambda: active_window(desktop) == wid, timeout=10), f"window {wid} never got the focus"


def foreign_window(desktop) -> str:
    """Another program's window, focused, as when the user works elsewhere."""
    desktop.popen(["xmessage", "-title", "Elsewhere", "another program"], stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL)
    wid = desktop.wait_for_window("^Elsewhere$")
    assert wid
    activate(desktop, wid)
    return wid


def application_processes(desktop) -> list[int]:
    """Processes of the application binary inside this desktop."""
    binary = APP_BINARY.resolve()
    marker = f"DISPLAY={desktop.display}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if Path(os.readlink(entry / "exe")) == binary and marker in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def visible_windows_of(desktop, pid) -> list[str]:
    # xdotool ends on the first X error, and a window that goes while it
    # walks the tree (a menu, a tooltip, another program's) is one: such a
    # search says nothing and is asked again.
    def search():
        done = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                           text=True)
        return done if done.returncode in (0, 1) and not done.stderr.strip() else None
    done = wait_until(search, timeout=30)
    assert done is not None, "xdotool could not search the windows"
    return done.stdout.split()


def store(desktop, account, value):
    desktop.secret_tool("store", "--label", "t", "service", APP_ID, "account", account, input=value.encode())


@pytest.mark.parametrize("last_active", ["main", "dashboard"])
def test_second_launch_hands_over_and_presents_the_last_active_window(desktop, last_active):
    with AppRun(desktop) as app:
        windows = {"main": app.wait_window(TITLE)}
        action(desktop, "open-dashboard")
        windows["dashboard"] = app.wait_window("QX Dashboard")
        activate(desktop, windows[last_active])
        elsewhere = foreign_window(desktop)

        # Started by the user from a launcher, which hands it a startup id.
        launcher = startup_env(desktop)
        started = time.monotonic()
        second = AppRun(desktop, extra_env=launcher)
        assert second.wait_exit(20) == 0, second.stderr()
        second.stop()
        # At once: no windows, tray or keyring connection of its own first.
        assert time.monotonic() - started < 10
        assert app.alive()
        assert application_processes(desktop) == [app.pid]
        assert len(list(desktop.runtime_dir.glob("qx-rd-tray-*"))) == 1
        assert wait_until(lambda: active_window(desktop) == windows[last_active], timeout=10), \
            (active_window(desktop), windows, elsewhere)
        assert len(app.windows(TITLE)) == 1 and len(app.windows("QX Dashboard")) == 1


def test_desktop_actions_do_what_the_tray_items_do(desktop, rmm):
    rmm.pages["/session/5"] = "<!doctype html><title>s5</title><p>session 5</p>"
    store(desktop, "server_url", rmm.url())
    store(desktop, "recent_machine_url", rmm.url("/session/5"))
    with AppRun(desktop) as app:
        main = app.wait_window(TITLE)
        assert wait_until(lambda: rmm.count("/dashboard") == 1), app.stderr()

        # Before the dashboard: each window the opener creates becomes the
        # recent machine.
        action(desktop, "open-recent")
        app.wait_window("QX Remote Desktop")
        assert wait_until(lambda: rmm.count("/session/5") == 1), app.stderr()

        action(desktop, "open-dashboard")
        app.wait_window("QX Dashboard")
        assert wait_until(lambda: rmm.count("/dashboard") == 2), app.stderr()

        foreign_window(desktop)
        action(desktop, "show-login")
        assert wait_until(lambda: active_window(desktop) == main, timeout=10), active_window(desktop)
        assert application_processes(desktop) == [app.pid]


def test_an_action_starts_the_application_over_the_bus(desktop):
    # What the package installs, pointing at this build.
    service = Path(desktop.service_dir) / f"{APP_ID}.service"
    service.write_text(f"[D-BUS Service]\nName={APP_ID}\nExec={APP_BINARY}\n")
    action(desktop, "open-dashboard")
    assert desktop.wait_for_window("^QX Dashboard$"), "the action did not start the application"
    assert desktop.wait_for_window(f"^{TITLE}$")
    pids = application_processes(desktop)
    assert len(pids) == 1 and desktop.name_owner_pid(APP_ID) == pids[0]

    # A launch now hands over to the instance the bus started.
    second = AppRun(desktop)
    assert second.wait_exit(20) == 0, second.stderr()
    second.stop()
    assert application_processes(desktop) == pids


def test_without_a_session_bus_the_application_still_runs(desktop, tmp_path):
    nowhere = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={tmp_path}/no-bus"}
    with AppRun(desktop, extra_env=nowhere) as app:
        app.wait_window(TITLE)
        assert desktop.name_owner_pid(APP_ID) is None
        # The connect page has had its answer about a stored server (there is
        # no keyring without a bus either).
        app.wait_log("window main: replied to get_stored_server_url")
        assert app.alive()
        app.proc.terminate()
        assert app.wait_exit(30) == 128 + 15


def test_with_no_window_open_a_launch_brings_a_window_to_work_in(desktop, rmm):
    host = desktop.popen([str(TRAY_HOST)], stdout=subprocess.PIPE, text=True)
    assert host.stdout.readline().strip() == "ready"
    with AppRun(desktop) as app:
        main = app.wait_window(TITLE)
        # Shown by the tray host, the application outlives its last window.
        assert host.stdout.readline().startswith("RegisterStatusNotifierItem ")
        app.close_window(main)
        assert wait_until(lambda: not visible_windows_of(desktop, app.pid), timeout=10)

        # No server set up: a later launch brings the connect page back.
        replied = app.logged("window main: replied to get_stored_server_url")
        second = AppRun(desktop)
        assert second.wait_exit(20) == 0, second.stderr()
        second.stop()
        app.wait_log("menu item shell:reopen: handled")
        again = app.wait_window(TITLE)
        app.wait_log("window main: replied to get_stored_server_url", replied + 1)
        app.close_window(again)
        assert wait_until(lambda: not visible_windows_of(desktop, app.pid), timeout=10)

        # A server set up that does not answer: the launcher's "Show login
        # window" opens its dashboard, whose failure page offers "Change
        # server": the connect page in that window, and on to another server.
        store(desktop, "server_url", f"http://127.0.0.1:{closed_port()}")
        action(desktop, "show-login")
        dashboard = app.wait_window("QX Dashboard")
        app.wait_page("dashboard", UNREACHABLE)
        app.activate(dashboard)
        assert app.wait_active(dashboard)
        app.key("Tab")  # from "Try again" to "Change server"
        app.key("Return")
        app.wait_page("dashboard", CONNECT_PAGE)
        app.wait_log("window dashboard: replied to get_stored_server_url")
        for _ in range(6):
            app.xdotool("key", "--clearmodifiers", "ctrl+a")
            app.type_text(rmm.url())
            app.key("Return")
            if rmm.wait_request("/dashboard", timeout=5):
                break
        assert rmm.count("/dashboard") >= 1, app.stderr()
        assert wait_until(lambda: lookup(desktop, "server_url") == rmm.url())
