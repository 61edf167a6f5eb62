"""What a screen reader gets from the application, read over the private
desktop's accessibility bus: the connect page's errors, the find bar's count,
the keyboard capture's notice, the download strip's rows, the hang bar; every
button on show has a name, and the keyboard focus never falls out of the
window."""

import json
import queue
import subprocess
import threading
from pathlib import Path

import pytest

from harness import AppRun, invoke, screenshot, store, wait_until
from rmm_server import control_page
from test_downloads import PAYLOAD, Notifications, attachment, click_link, stalled_attachment, user_click

PROBE = Path(__file__).resolve().parents[1] / "support" / "atspi_probe.py"
MAIN_TITLE = "Tolvarine Remote Desktop"


def tree(desktop, pid) -> list[dict]:
    result = desktop.run(["/usr/bin/python3", str(PROBE), "tree", "--pid", str(pid)], capture_output=True,
                         text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def nodes(roots):
    for node in roots:
        yield node
        yield from nodes(node["children"])


def named(roots, role, name):
    return [n for n in nodes(roots) if n["role"] == role and n["name"] == name]


def unnamed_buttons(roots) -> list[dict]:
    """The buttons on show that tell a screen reader nothing."""
    return [{k: n[k] for k in ("role", "states", "described_by")} for n in nodes(roots)
            if n["role"] in ("push button", "toggle button") and "showing" in n["states"] and not n["name"]]


def wait_tree(desktop, app, predicate, what, timeout=60.0):
    """Reads the tree until `predicate(tree)` holds; that tree."""
    seen = {}

    def holds():
        seen["tree"] = tree(desktop, app.pid)
        return predicate(seen["tree"])
    texts = lambda: [(n["role"], n["name"], n["text"]) for n in nodes(seen.get("tree") or []) if n["name"] or n["text"]]
    assert wait_until(holds, timeout, interval=0.5), f"{what}; named nodes: {texts()}"
    return seen["tree"]


class Events:
    """The AT-SPI events of some types, as they come."""

    def __init__(self, desktop, *types):
        self.proc = desktop.popen(["/usr/bin/python3", str(PROBE), "listen", *types], stdout=subprocess.PIPE,
                                  text=True)
        assert self.proc.stdout.readline().strip() == "ready"
        self.seen: list[dict] = []
        self._lines: queue.Queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self._lines.put(json.loads(line))

    def mark(self) -> int:
        """Where the events from now on start (for wait's `since`)."""
        while not self._lines.empty():
            self.seen.append(self._lines.get())
        return len(self.seen)

    def wait(self, predicate, what, timeout=30.0, since=0) -> dict:
        def arrived():
            while not self._lines.empty():
                self.seen.append(self._lines.get())
            return [e for e in self.seen[since:] if predicate(e)]
        found = wait_until(arrived, timeout)
        assert found, f"no event: {what}; seen: {self.seen[-30:]}"
        return found[-1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


@pytest.fixture
def events(accessible_desktop):
    listening = []

    def start(*types):
        listening.append(Events(accessible_desktop, *types))
        return listening[-1]
    yield start
    for e in listening:
        e.stop()


def announced(text):
    return lambda e: e["type"] == "object:announcement" and text in str(e["data"])


def focused(name, role="push button"):
    return lambda e: (e["type"].startswith("object:state-changed:focused") and e["detail1"] == 1
                      and e["name"] == name and e["role"] == role)


def test_connect_page_errors_are_alerts_that_describe_the_field(accessible_desktop):
    desktop = accessible_desktop
    with AppRun(desktop) as app:
        app.wait_window(MAIN_TITLE)
        app.wait_log("window main: replied to get_stored_server_url")
        first = wait_tree(desktop, app, lambda t: named(t, "entry", "Server URL"), "the connect page's field")
        field = named(first, "entry", "Server URL")[0]
        assert "invalid entry" not in field["states"] and "focused" in field["states"], field
        assert unnamed_buttons(first) == []

        # Enter with nothing typed: the alert is spoken, and the field is
        # invalid and described by it.
        app.key("Return")
        invalid = wait_tree(desktop, app,
                            lambda t: any("invalid entry" in n["states"] for n in named(t, "entry", "Server URL")),
                            "the field marked invalid")
        field = named(invalid, "entry", "Server URL")[0]
        assert field["described_by"] == ["Server URL required."], field
        alerts = [n for n in nodes(invalid) if n["role"] == "notification"]
        assert [n["text"] for n in alerts] == ["Server URL required."], alerts

        # Forget: an information, not an error; the field is valid again.
        app.key("Tab")
        app.key("Tab")
        app.key("space")
        cleared = wait_tree(desktop, app,
                            lambda t: [n["text"] for n in nodes(t) if n["role"] == "notification"]
                            == ["Stored URL cleared."], "the information after Forget")
        assert all("invalid entry" not in n["states"] for n in named(cleared, "entry", "Server URL"))


@pytest.fixture
def signed_in(accessible_desktop, rmm):
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    store(accessible_desktop, "server_url", rmm.url())
    with AppRun(accessible_desktop) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        yield app


FIND_PAGE = """<p>A quetzal sat on the rail.</p><p>Another QUETZAL flew off.</p></body>"""


def test_capture_notice_and_find_count_are_heard(accessible_desktop, rmm, signed_in, events):
    desktop, app = accessible_desktop, signed_in
    rmm.pages["/rd"] = control_page("rd", "Session").replace("</body>", FIND_PAGE)
    heard = events("object:announcement", "object:state-changed:focused")
    reply = invoke(rmm, "main", "open_rd_window", {"label": "rd-a11y", "url": rmm.url("/rd"), "title": "Session"})
    assert reply["ok"], reply
    wid = app.wait_window("Session")
    # A window the application opened captures once the user clicks into it.
    app.click(wid)
    # Taking the keyboard is said with the way to give it back.
    app.wait_log("window rd-a11y: keyboard captured")
    heard.wait(announced("Press Ctrl+Alt to release the keyboard"), "the capture notice")
    app.key("ctrl+alt")
    app.wait_log("window rd-a11y: keyboard released (by the user)")
    heard.wait(announced("Keyboard released"), "the release")

    # The count is heard while the focus stays in the entry.
    app.key("ctrl+f")
    app.wait_log("window rd-a11y: find bar shown")
    heard.wait(focused("Find in page", "text"), "the find entry focused")
    app.type_text("quetzal")
    app.wait_log('window rd-a11y: find bar says "1 of 2" for "quetzal"')
    heard.wait(announced("1 of 2"), "the find count")
    bar = wait_tree(desktop, app, lambda t: named(t, "push button", "Close find bar"), "the find bar")
    entry = named(bar, "text", "Find in page")
    assert entry and "focused" in entry[0]["states"] and entry[0]["described_by"] == ["1 of 2"], entry
    assert named(bar, "push button", "Next match (Enter)") and named(bar, "push button", "Previous match (Shift+Enter)")
    assert unnamed_buttons(bar) == []
    screenshot(desktop, "find-bar-accessible.png")

    # F6 moves on to the page, Shift+F6 back to the bar.
    mark = heard.mark()
    app.key("F6")
    heard.wait(lambda e: e["type"].startswith("object:state-changed:focused") and e["detail1"] == 1
               and e["name"] != "Find in page", "the focus on the page", since=mark)
    mark = heard.mark()
    app.key("shift+F6")
    heard.wait(focused("Find in page", "text"), "the focus back in the find bar", since=mark)


def test_download_rows_name_their_file_and_keep_the_focus(accessible_desktop, rmm, signed_in, events, tmp_path):
    desktop, app = accessible_desktop, signed_in
    notifications = Notifications(desktop)
    try:
        heard = events("object:announcement", "object:state-changed:focused")
        rmm.handlers["/report"] = attachment('attachment; filename="report.pdf"', PAYLOAD, "application/pdf")
        click_link(rmm, "main", "/report")
        app.wait_log("download report.pdf: Done")
        heard.wait(announced("Download of report.pdf complete"), "the finished download")

        cut = threading.Event()
        stalled = stalled_attachment('attachment; filename="logs.zip"', "application/zip", 4, cut, 120)

        def broken(handler):
            stalled(handler)
            handler.close_connection = True
            handler.connection.shutdown(2)
        rmm.handlers["/logs"] = broken
        # A click in the window first: a second file without one would ask.
        user_click(app, rmm)
        click_link(rmm, "main", "/logs")
        # Running: the amount so far, of the whole.
        running = wait_tree(desktop, app, lambda t: any("16.4 kB of 65.5 kB" in n["text"] for n in nodes(t)),
                            "the amount of a running download")
        assert named(running, "push button", "Cancel download of logs.zip")
        cut.set()
        app.wait_log("download logs.zip: Failed")
        heard.wait(announced("Download of logs.zip failed"), "the failed download")

        strip = wait_tree(desktop, app, lambda t: named(t, "push button", "Try again to download logs.zip"),
                          "the failed row")
        shown = {n["name"] for n in nodes(strip) if n["role"] == "push button" and "showing" in n["states"]}
        assert {"Open report.pdf", "Show report.pdf in folder", "Dismiss download of report.pdf",
                "Try again to download logs.zip", "Dismiss download of logs.zip"} <= shown, shown
        assert "Cancel download of logs.zip" not in shown
        # The failure says why.
        assert any(n["text"].startswith("Failed: ") and len(n["text"]) > len("Failed: ") for n in nodes(strip)), \
            [n["text"] for n in nodes(strip) if n["text"]]
        assert unnamed_buttons(strip) == []
        window = app.wait_window(MAIN_TITLE)
        app.wait_still(window)
        screenshot(desktop, "download-strip-rows.png")

        # Told on the desktop too: the failure, and the finished file with
        # a click on it opening it; both with the application's icon.
        failed = notifications.wait_notify(lambda c: c["summary"] == "Download failed")
        assert failed and failed["body"].startswith("logs.zip: "), notifications.notified()
        done = notifications.wait_notify(lambda c: c["summary"] == "Download complete")
        assert done and "default" in done["actions"][::2], done
        for notice in (failed, done):
            assert notice["icon"] or "image-data" in notice["hints"], notice

        # Dismissed from the keyboard: the focus goes to the next row, then
        # back to the page.
        app.activate(window)
        grab = desktop.run(["/usr/bin/python3", "-c", GRAB_FOCUS, str(app.pid), "Dismiss download of report.pdf"],
                           capture_output=True, text=True, timeout=60)
        assert grab.returncode == 0, grab.stderr
        heard.wait(focused("Dismiss download of report.pdf"), "the dismiss button focused")
        app.key("space")
        app.wait_log("download report.pdf: dismissed")
        heard.wait(focused("Try again to download logs.zip"), "the focus on the next row")

        # Try again: asked for as the first time, in a row of its own.
        asked = rmm.count("/logs")
        app.key("space")
        assert wait_until(lambda: rmm.count("/logs") == asked + 1, 30), app.stderr()
    finally:
        notifications.stop()


def test_a_blocked_pages_notice_names_its_host(accessible_desktop, rmm, foreign, signed_in):
    desktop, app = accessible_desktop, signed_in
    host = f"127.0.0.1:{foreign.port}"
    foreign.pages["/frame"] = control_page("a11y-frame", "Ad")
    assert rmm.run("main", f"""
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(foreign.url('/frame'))};
      document.body.appendChild(frame);
      return true;""")["ok"]
    assert foreign.wait_report(lambda r: r.get("ready") == "a11y-frame"), app.stderr()
    app.wait_log("a frame of another origin in the top document")
    foreign.start("a11y-frame", f"top.location = {json.dumps(foreign.url('/elsewhere'))};")
    bar = wait_tree(desktop, app,
                    lambda t: named(t, "push button", f"Open the blocked page of {host} in this window"),
                    "the notice's Open page button")
    assert named(bar, "push button", f"Dismiss the notice about {host}")
    assert unnamed_buttons(bar) == []


# Gives the keyboard focus to the button of process argv[1] named argv[2], as
# a screen reader's "move to" does.
GRAB_FOCUS = """
import sys, pyatspi
pid, name = int(sys.argv[1]), sys.argv[2]
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is None or app.get_process_id() != pid:
        continue
    found = pyatspi.findDescendant(app, lambda a: a.name == name and a.getRoleName() == "push button")
    if found is not None:
        found.queryComponent().grabFocus()
        sys.exit(0)
sys.exit(f"no button named {name!r}")
"""


def test_hang_bar_takes_the_focus_with_wait_first(accessible_desktop, rmm, events):
    desktop = accessible_desktop
    served = []

    def dashboard():
        served.append(1)
        return "<!doctype html><title>d</title><p>spinning</p><script>setTimeout(() => { for (;;) {} }, 300);</script>"

    rmm.pages["/dashboard"] = dashboard
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        assert rmm.wait_request("/dashboard"), app.stderr()
        wid = app.wait_window(MAIN_TITLE)
        app.activate(wid)
        heard = events("object:announcement", "object:state-changed:focused")
        # Input that the hung process cannot answer is how WebKit notices.
        for _ in range(10):
            app.key("Down")
            if wait_until(lambda: app.logged("window main: page not responding"), 5):
                break
        app.wait_log("window main: the not-responding bar shows")
        heard.wait(focused("Wait"), "Wait focused")
        heard.wait(announced("The page is not responding"), "the bar's message")
        # Tab reaches "Stop" without the hung page in between.
        app.key("Tab")
        heard.wait(focused("Stop"), "Stop focused")
