"""The next window's web view is made ahead, its web process started, while
the application is idle: a session window takes it and behaves like one with
a fresh view (its server page's commands work, a page of another site gets
nothing, its history starts with its own page), and a spare whose process
ends is simply made again."""

import os
import signal
from pathlib import Path

from harness import invoke, wait_until
from rmm_server import control_page
from test_recovery import web_processes

READY = "spare view: ready"
ACL = "Command {} not allowed by ACL"


def open_window(rmm, label, url, title):
    assert invoke(rmm, "main", "open_rd_window", {"label": label, "url": url, "title": title}) == \
        {"ok": True, "value": None}


def started_at(pid: int) -> int:
    return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])


def test_session_windows_take_the_spare_and_behave_like_fresh_ones(desktop, rmm, foreign, signed_in):
    app = signed_in
    rmm.pages["/session/1"] = control_page("s1", "Session 1")
    foreign.pages["/page"] = control_page("elsewhere", "Elsewhere")

    app.wait_log(READY)
    open_window(rmm, "rd-1", rmm.url("/session/1"), "Session 1")
    assert rmm.wait_report(lambda r: r.get("ready") == "s1"), app.stderr()
    app.wait_log("window rd-1: took the spare view")
    assert invoke(rmm, "s1", "get_stored_server_url") == {"ok": True, "value": rmm.url()}
    # Nothing of the spare's start is in the window's history.
    assert rmm.run("s1", "return [history.length, document.referrer];") == {"ok": True, "value": [1, ""]}

    # The next spare, made once the session page has loaded, goes to a page
    # of another site: that first document is judged like any other.
    app.wait_log(READY, 2)
    open_window(rmm, "rd-f", foreign.url("/page"), "Elsewhere")
    assert foreign.wait_report(lambda r: r.get("ready") == "elsewhere"), app.stderr()
    app.wait_log("window rd-f: took the spare view")
    for name in ("get_stored_server_url", "set_recent_machine"):
        assert invoke(foreign, "elsewhere", name, {"url": foreign.url()}) == \
            {"ok": False, "error": ACL.format(name)}, name
    assert invoke(rmm, "s1", "get_recent_machine")["ok"]


def test_a_spare_whose_process_ends_is_made_again(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/session/2"] = control_page("s2", "Session 2")
    app.wait_log(READY)
    # The spare's process is the newest web process of the application.
    spare = max(web_processes(app.pid), key=started_at)
    os.kill(spare, signal.SIGKILL)
    app.wait_log("spare view: its web process ended")
    assert invoke(rmm, "main", "get_stored_server_url") == \
        {"ok": True, "value": rmm.url()}

    app.wait_log(READY, 2)
    open_window(rmm, "rd-2", rmm.url("/session/2"), "Session 2")
    assert rmm.wait_report(lambda r: r.get("ready") == "s2"), app.stderr()
    assert app.logged("window rd-2: took the spare view") == 1
    assert invoke(rmm, "s2", "get_stored_server_url") == {"ok": True, "value": rmm.url()}
    assert app.alive() and wait_until(lambda: app.windows("Session 2"), 30)
