"""Downloads and desktop notifications: what a page of the configured server
downloads lands in the download folder under a safe, unused name, never
half-written; its notifications reach the desktop's notification service and
a click comes back to the page in its window. Pages of other sites get
neither."""

import json
import os
import subprocess
import threading
from pathlib import Path

import pytest

from harness import screenshot, wait_until
from rmm_server import control_page

MAIN_TITLE = "Tolvarine Remote Desktop"
PAYLOAD = bytes(range(256)) * 64  # 16 KiB, every byte value


class Notifications:
    """The stand-in notification service and what it was asked to show."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.calls: list[dict] = []
        self._cond = threading.Condition()
        self.proc = desktop.popen(["/usr/bin/python3", str(Path(__file__).with_name("fake_notifications.py"))],
                                  stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "ready"
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self._cond:
                self.calls.append(json.loads(line))
                self._cond.notify_all()

    def notified(self) -> list[dict]:
        with self._cond:
            return [c for c in self.calls if c["method"] == "Notify"]

    def wait_notify(self, predicate, timeout: float = 20.0) -> dict | None:
        found = wait_until(lambda: [c for c in self.notified() if predicate(c)], timeout)
        return found[0] if found else None

    def signal(self, method: str, *args: str):
        result = self.desktop.gdbus_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                         f"org.example.FakeNotifications.{method}", *args)
        assert result.returncode == 0, result

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


@pytest.fixture
def notifications(desktop):
    service = Notifications(desktop)
    yield service
    service.stop()


@pytest.fixture
def folder(desktop):
    """The download folder as the desktop's user-dirs.dirs names it; not
    there yet, so the application has to create it."""
    config = Path(desktop.env["XDG_CONFIG_HOME"])
    (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
    return Path(desktop.home) / "Fetched"


@pytest.fixture
def signed_in(notifications, folder, signed_in):
    """The signed-in application, started once the stand-in notification
    service and the download folder are in place."""
    return signed_in


def attachment(name_header: str, body: bytes, content_type="application/octet-stream"):
    def answer(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Disposition", name_header)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    return answer


def stalled_attachment(name_header: str, content_type: str, parts: int, until, seconds: float):
    """An attachment announced as `parts` times PAYLOAD long that sends one
    PAYLOAD, then waits for `until` (at most `seconds`) before it goes on."""
    def answer(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Disposition", name_header)
        handler.send_header("Content-Length", str(len(PAYLOAD) * parts))
        handler.end_headers()
        handler.wfile.write(PAYLOAD)
        handler.wfile.flush()
        until.wait(seconds)
    return answer


def click_link(rmm, channel, href, download=None):
    """A click on a link in the page (an `<a download>` when `download` is
    given)."""
    attr = "" if download is None else f"a.download = {json.dumps(download)};"
    # Clicked once the job has reported: a navigation stops the page's loads.
    js = (f"const a = document.createElement('a'); a.href = {json.dumps(href)}; {attr}"
          "document.body.appendChild(a); setTimeout(() => { a.click(); a.remove(); }, 300);")
    # (The navigation stops the page's poll for jobs: the stand-in server
    # gives a job that poll took to the page's next one.)
    assert rmm.run(channel, js)["ok"]


def user_click(app, server, channel="main", title=MAIN_TITLE):
    """A click of the user's in the window, once its page has seen it: an
    input of the window's, so the next download is not one more without a
    click (several of those ask first)."""
    token = f"click-{len(server.reports)}"
    job = server.start(channel, f"await report({{armed: {json.dumps(token)}}});"
                       "await new Promise((r) => addEventListener('mousedown', () => r(), {once: true}));")
    assert server.wait_report(lambda r: r.get("armed") == token), app.stderr()
    app.click(app.wait_window(title))
    assert server.wait_job(job)["ok"]


def files(folder: Path) -> list[str]:
    return sorted(os.listdir(folder)) if folder.exists() else []


def test_attachments_land_in_the_download_folder_under_safe_unused_names(desktop, rmm, signed_in, folder,
                                                                          notifications):
    rmm.handlers["/export"] = attachment('attachment; filename="report.pdf"', PAYLOAD, "application/pdf")
    # A name that tries to climb out of the folder, with a control character
    # and a leading dot on its last part.
    rmm.handlers["/evil"] = attachment("attachment; filename*=UTF-8''..%2F..%2F.evil%01name.txt", b"evil")

    click_link(rmm, "main", "/export")
    assert wait_until(lambda: files(folder) == ["report.pdf"], 20), (files(folder), signed_in.stderr())
    assert (folder / "report.pdf").read_bytes() == PAYLOAD
    done = notifications.wait_notify(lambda c: c["body"] == "report.pdf")
    assert done and done["summary"] == "Download complete", notifications.calls
    # A click on the notification itself ("default") opens the file too.
    assert done["actions"] == ["default", "Open", "open", "Open", "folder", "Open folder"]

    user_click(signed_in, rmm)
    click_link(rmm, "main", "/export")
    assert wait_until(lambda: files(folder) == ["report (1).pdf", "report.pdf"], 20), files(folder)
    assert (folder / "report (1).pdf").read_bytes() == PAYLOAD
    assert (folder / "report.pdf").read_bytes() == PAYLOAD

    user_click(signed_in, rmm)
    click_link(rmm, "main", "/evil")
    assert wait_until(lambda: len(files(folder)) == 3, 20), files(folder)
    [evil] = [n for n in files(folder) if n.endswith(".txt")]
    assert not evil.startswith(".") and "/" not in evil and "\x01" not in evil, evil
    # WebKit may already have put "_" in the control character's place.
    assert evil in ("evilname.txt", "evil_name.txt"), evil
    assert (folder / evil).read_bytes() == b"evil"
    assert not (Path(desktop.home) / ".evil\x01name.txt").exists()

    # A blob made by the page and saved through <a download>.
    user_click(signed_in, rmm)
    assert rmm.run("main", """
        const url = URL.createObjectURL(new Blob(['col1,col2\\n1,2\\n'], {type: 'text/csv'}));
        const a = document.createElement('a'); a.href = url; a.download = 'table.csv';
        document.body.appendChild(a); a.click(); a.remove();""")["ok"]
    assert wait_until(lambda: "table.csv" in files(folder), 20), files(folder)
    assert (folder / "table.csv").read_text() == "col1,col2\n1,2\n"
    # Nothing half-written stays behind.
    assert not [n for n in files(folder) if n.endswith(".part") or n.endswith(".wkdownload")]
    screenshot(desktop, "download-strip.png")


def test_a_download_cut_off_midway_leaves_no_file_and_says_failed(desktop, rmm, signed_in, folder):
    cut = threading.Event()

    stalled = stalled_attachment('attachment; filename="logs.zip"', "application/zip", 4, cut, 20)

    def broken(handler):
        stalled(handler)
        # The connection ends with three quarters of the file missing.
        handler.close_connection = True
        handler.connection.shutdown(2)

    rmm.handlers["/logs"] = broken
    click_link(rmm, "main", "/logs")
    # Under way: only the hidden temporary file exists.
    assert wait_until(lambda: files(folder) and all(n.startswith(".") for n in files(folder)), 20), files(folder)
    window = signed_in.wait_window(MAIN_TITLE)
    signed_in.wait_log("download logs.zip: shown")
    signed_in.wait_still(window)
    screenshot(desktop, "download-strip-progress.png")
    cut.set()
    assert wait_until(lambda: "download of logs.zip failed" in signed_in.stderr(), 20), (files(folder), signed_in.stderr())
    assert wait_until(lambda: files(folder) == [], 10), files(folder)
    signed_in.wait_log("download logs.zip: Failed")
    signed_in.wait_still(window)
    screenshot(desktop, "download-strip-failed.png")


def test_a_page_of_another_site_cannot_download(desktop, rmm, foreign, signed_in, folder):
    foreign.pages["/page"] = control_page("foreign", "Elsewhere")
    foreign.handlers["/file"] = attachment('attachment; filename="dropper.sh"', b"#!/bin/sh\necho hi\n")
    assert rmm.run("main", "return await invoke('open_rd_window', "
                   f"{{label: 'rd-f', url: {json.dumps(foreign.url('/page'))}, title: 'Elsewhere'}});")["ok"]
    assert foreign.wait_report(lambda r: r.get("ready") == "foreign"), signed_in.stderr()
    click_link(foreign, "foreign", "/file")
    assert foreign.run("foreign", """
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['x'])); a.download = 'blob.sh';
        document.body.appendChild(a); a.click();""")["ok"]
    # Refused as it starts, before anything is written.
    assert wait_until(lambda: signed_in.stderr().count("refused a download") >= 2, 20), signed_in.stderr()
    assert files(folder) == []


# Notification.requestPermission() needs a user gesture: the job puts up a
# button that covers the page; the test clicks it.
NOTIFY_JS = """
const button = document.createElement('button');
button.textContent = 'Notify';
button.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;font-size:40px';
button.onclick = async () => {
  button.remove();
  const permission = await Notification.requestPermission();
  if (permission !== 'granted') return report({asked: %(title)s, permission});
  const n = new Notification(%(title)s, {body: %(body)s});
  n.onclick = () => {
    document.body.insertAdjacentHTML('beforeend', '<h1>Notification clicked: ' + %(title)s + '</h1>');
    report({clicked: %(title)s});
  };
  n.onshow = () => report({asked: %(title)s, permission, shown: true});
};
document.body.appendChild(button);
"""


def notify_on_click(app, server, channel, window_title, title, body):
    """Puts up the page's button and clicks it; the page's report."""
    assert server.run(channel, NOTIFY_JS % {"title": json.dumps(title), "body": json.dumps(body)})["ok"]
    window = app.wait_window(window_title)
    app.activate(window)
    app.wait_active(window)
    geometry = app.geometry(window)
    app.xdotool("mousemove", "--window", window, str(geometry["width"] // 2), str(geometry["height"] // 2),
                "click", "1", check=True)
    return server.wait_report(lambda r: r.get("asked") == title, 20)


def test_server_pages_notify_and_a_click_comes_back_to_their_window(desktop, rmm, signed_in, notifications):
    result = notify_on_click(signed_in, rmm, "main", MAIN_TITLE, "Machine 17 offline", "since 10:42")
    assert result and result["permission"] == "granted" and result.get("shown"), (result, signed_in.stderr())
    shown = notifications.wait_notify(lambda c: c["summary"] == "Machine 17 offline")
    assert shown and shown["body"] == "since 10:42", notifications.calls
    assert shown["app"] == MAIN_TITLE and shown["actions"][:1] == ["default"]

    # Another window takes the focus; the click brings the first one back.
    rmm.pages["/session/1"] = control_page("rd", "Session 1")
    assert rmm.run("main", "return await invoke('open_rd_window', "
                   f"{{label: 'rd-1', url: {json.dumps(rmm.url('/session/1'))}, title: 'Machine 1'}});")["ok"]
    other = signed_in.wait_window("Machine 1")
    assert signed_in.wait_active(other)
    notifications.signal("Invoke", str(shown["id"]), "default")
    clicked = rmm.wait_report(lambda r: r.get("clicked") == "Machine 17 offline", 20)
    assert clicked, signed_in.stderr()
    main = signed_in.wait_window(MAIN_TITLE)
    assert signed_in.wait_active(main)
    signed_in.wait_still(main)
    screenshot(desktop, "notification-click.png")


def test_a_foreign_page_cannot_notify(desktop, rmm, foreign, signed_in, notifications):
    foreign.pages["/page"] = control_page("foreign", "Elsewhere")
    assert rmm.run("main", "return await invoke('open_rd_window', "
                   f"{{label: 'rd-f', url: {json.dumps(foreign.url('/page'))}, title: 'Elsewhere'}});")["ok"]
    assert foreign.wait_report(lambda r: r.get("ready") == "foreign"), signed_in.stderr()
    result = notify_on_click(signed_in, foreign, "foreign", "Elsewhere", "Phish", "click me")
    assert result and result["permission"] == "denied", result
    # Even without asking first: the page sees its notification refused.
    refused = foreign.run("foreign", """
        const n = new Notification('Phish 2');
        return await new Promise((resolve) => {
          n.onerror = () => resolve('refused');
          n.onshow = () => resolve('shown');
        });""")
    assert refused == {"ok": True, "value": "refused"}, refused
    assert notifications.notified() == [], notifications.calls


def test_cancel_leaves_no_file_and_a_finished_entry_can_be_dismissed(desktop, rmm, signed_in, folder):
    release = threading.Event()

    slow = stalled_attachment('attachment; filename="image.iso"', "application/octet-stream", 100, release, 30)

    rmm.handlers["/iso"] = slow
    click_link(rmm, "main", "/iso")
    assert wait_until(lambda: files(folder) and all(n.startswith(".") for n in files(folder)), 20), files(folder)
    window = signed_in.wait_window(MAIN_TITLE)
    signed_in.activate(window)
    geometry = signed_in.geometry(window)

    def click_in_strip(from_right: int):
        # The strip's one row sits at the window's bottom; its buttons at the
        # right end: "Cancel" while it runs, then the dismiss button.
        signed_in.xdotool("mousemove", "--window", window, str(geometry["width"] - from_right),
                          str(geometry["height"] - 22), "click", "1", check=True)

    signed_in.wait_log("download image.iso: shown")
    signed_in.wait_still(window)
    click_in_strip(40)
    assert wait_until(lambda: files(folder) == [], 20), files(folder)
    release.set()
    signed_in.wait_log("download image.iso: Cancelled")
    before = signed_in.wait_still(window)
    screenshot(desktop, "download-strip-cancelled.png")
    click_in_strip(22)
    signed_in.wait_log("download image.iso: dismissed")
    after = signed_in.wait_still(window)
    screenshot(desktop, "download-strip-dismissed.png")
    assert before != after, "dismissing the entry changed nothing on screen"
    assert files(folder) == []
