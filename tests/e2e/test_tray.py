"""The tray entry's menu, driven over D-Bus the way a tray host drives it."""

import re
import subprocess

import pytest

from harness import AppRun, screenshot, wait_until
from rmm_server import control_page

SERVICE = "com.tolvarine.qxrd"
MENU_PATH = "/org/ayatana/NotificationItem/qx_rd_tray/Menu"


def gdbus(desktop, *args):
    return subprocess.run(["gdbus", "call", "--session", *args], env=desktop.env, capture_output=True,
                          text=True, timeout=30)


def bus_name_of(desktop, pid):
    names = gdbus(desktop, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.ListNames").stdout
    for name in re.findall(r"'(:[0-9.]+)'", names):
        out = gdbus(desktop, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name).stdout
        if re.search(rf"\b{pid}\b", out):
            owner = gdbus(desktop, "--dest", name, "--object-path", MENU_PATH, "--method",
                          "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
            if owner.returncode == 0:
                return name
    return None


class TrayMenu:
    def __init__(self, desktop, app):
        self.desktop = desktop
        self.name = wait_until(lambda: bus_name_of(desktop, app.pid), timeout=30)
        assert self.name, app.stderr()

    def items(self):
        out = gdbus(self.desktop, "--dest", self.name, "--object-path", MENU_PATH, "--method",
                    "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]").stdout
        return [(int(i), label) for i, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", out)]

    def click(self, label):
        ids = [i for i, text in self.items() if text == label]
        assert ids, (label, self.items())
        result = gdbus(self.desktop, "--dest", self.name, "--object-path", MENU_PATH, "--method",
                       "com.canonical.dbusmenu.Event", "--", str(ids[0]), "clicked", "<int32 0>", "0")
        assert result.returncode == 0, result.stderr


def lookup(desktop, account):
    result = desktop.secret_tool("lookup", "service", SERVICE, "account", account)
    return result.stdout.decode() if result.returncode == 0 else None


def test_menu_lists_the_four_items(desktop):
    with AppRun(desktop) as app:
        menu = TrayMenu(desktop, app)
        assert [label for _, label in menu.items()] == \
            ["Open dashboard", "Open recent machine", "Show login window", "Quit"]


def test_open_dashboard_without_a_stored_server(desktop):
    with AppRun(desktop) as app:
        menu = TrayMenu(desktop, app)
        menu.click("Open dashboard")
        app.wait_window("QX Dashboard")
        assert wait_until(lambda: lookup(desktop, "recent_machine_url") == "https://rmm.tolvarine.com/dashboard")


def test_recent_machine_show_login_and_quit(desktop, rmm):
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    rmm.pages["/session/5"] = "<!doctype html><title>s5</title><p>session 5</p>"
    desktop.secret_tool("store", "--label", "t", "service", SERVICE, "account", "server_url", input=rmm.url().encode())
    with AppRun(desktop) as app:
        menu = TrayMenu(desktop, app)
        # Nothing stored yet: the item does nothing.
        menu.click("Open recent machine")
        assert rmm.wait_report(lambda r: r.get("ready") == "main")
        assert app.windows("QX Remote Desktop") == []

        assert rmm.run("main", "return await invoke('open_rd_window', "
                               f"{{label: 'rd-5', url: '{rmm.url('/session/5')}', title: 'Machine 5'}});")["ok"]
        app.wait_window("Machine 5")
        menu.click("Open recent machine")
        recent = app.wait_window("QX Remote Desktop")
        assert wait_until(lambda: rmm.count("/session/5") == 2)
        app.activate((app.windows("RMM dashboard") or app.windows("Tolvarine Remote Desktop"))[0])
        menu.click("Open recent machine")  # open already: focus only
        assert app.wait_active(recent)
        assert len(app.windows("QX Remote Desktop")) == 1
        screenshot(desktop, "tray-windows.png")

        # The login window closed, other windows open: nothing comes back.
        main = app.windows("RMM dashboard") or app.windows("Tolvarine Remote Desktop")
        app.close_window(main[0])
        assert wait_until(lambda: not app.windows("Tolvarine Remote Desktop"), timeout=10)
        shown = app.logged("menu item show_main: handled")
        menu.click("Show login window")
        app.wait_log("menu item show_main: handled", shown + 1)
        assert app.windows("Tolvarine Remote Desktop") == []
        assert app.alive()

        menu.click("Quit")
        assert app.wait_exit(30) == 0
    # The tray image lives in a private runtime folder only while the
    # application runs.
    assert list(desktop.runtime_dir.glob("qx-rd-tray-*")) == []


def test_without_a_tray_host_the_last_window_closing_ends_the_application(desktop):
    with AppRun(desktop) as app:
        TrayMenu(desktop, app)
        assert len(list(desktop.runtime_dir.glob("qx-rd-tray-*/tray.png"))) == 1
        app.close_window(app.wait_window("Tolvarine Remote Desktop"))
        assert app.wait_exit(30) == 0
    assert list(desktop.runtime_dir.glob("qx-rd-tray-*")) == []


def test_terminating_signal_exits_cleanly(desktop):
    with AppRun(desktop) as app:
        TrayMenu(desktop, app)
        app.proc.terminate()
        assert app.wait_exit(30) == 128 + 15
    assert list(desktop.runtime_dir.glob("qx-rd-tray-*")) == []
