"""The first run end to end: the connect page stores the server URL in the
keyring, the server's pages open dashboard and session windows through the
native commands, and pages of other origins are refused."""


import pytest

from harness import AppRun, invoke, lookup, screenshot, wait_until
from rmm_server import control_page, probe_page

MAIN_TITLE = "Tolvarine Remote Desktop"


def test_first_run_stores_the_server_and_the_next_start_jumps_there(desktop, rmm):
    rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
    with AppRun(desktop) as app:
        app.connect(rmm, rmm.url("/"))
        assert lookup(desktop, "server_url") == rmm.url("/")  # stored as typed
    assert rmm.count("/dashboard") == 1

    with AppRun(desktop) as app:
        assert wait_until(lambda: rmm.count("/dashboard") == 2, timeout=30), app.stderr()


def test_open_rd_window_creates_focuses_and_records(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/session/17"] = probe_page("report({session: location.pathname});", "session page")
    url = rmm.url("/session/17")
    assert invoke(rmm, "main", "open_rd_window", {"label": "rd-17", "url": url, "title": "Machine 17"}) == \
        {"ok": True, "value": None}
    wid = app.wait_window("Machine 17")
    geometry = wait_until(lambda: (g := app.geometry(wid)) and g["width"] == 1280 and g, timeout=10)
    assert geometry and (geometry["width"], geometry["height"]) == (1280, 820), app.geometry(wid)
    assert rmm.wait_report(lambda r: r.get("session") == "/session/17")
    assert lookup(desktop, "recent_machine_url") == url

    # The same label again: focus only; URL and title unused, nothing stored.
    app.activate(app.wait_window(MAIN_TITLE))
    other = rmm.url("/session/99")
    assert invoke(rmm, "main", "open_rd_window", {"label": "rd-17", "url": other, "title": "Other"}) == \
        {"ok": True, "value": None}
    assert app.wait_active(wid)
    assert len(app.windows("Machine 17")) == 1 and app.windows("Other") == []
    assert rmm.count("/session/99") == 0
    assert lookup(desktop, "recent_machine_url") == url

    # Open label, URL that would not parse: still only a focus.
    assert invoke(rmm, "main", "open_rd_window", {"label": "rd-17", "url": "not a url", "title": "x"})["ok"]

    # A URL that does not parse, for a new label: refused, nothing stored.
    assert invoke(rmm, "main", "open_rd_window", {"label": "rd-18", "url": "/relative", "title": "Bad"}) == \
        {"ok": False, "error": "bad url: relative URL without a base"}
    assert lookup(desktop, "recent_machine_url") == url

    # `main` is taken by the first window: focused, nothing opened.
    assert invoke(rmm, "main", "open_rd_window", {"label": "main", "url": other, "title": "Main?"})["ok"]
    assert app.windows("Main?") == [] and len(app.windows(MAIN_TITLE)) <= 1
    assert invoke(rmm, "main", "get_recent_machine") == {"ok": True, "value": url}
    screenshot(desktop, "session-window.png")


def test_open_dashboard_opens_then_focuses(desktop, rmm, signed_in):
    app = signed_in
    assert invoke(rmm, "main", "open_dashboard") == {"ok": True, "value": None}
    dashboard = app.wait_window("QX Dashboard")
    assert wait_until(lambda: rmm.count("/dashboard") >= 2)
    assert lookup(desktop, "recent_machine_url") == rmm.url("/dashboard")
    app.activate(app.wait_window(MAIN_TITLE))
    assert invoke(rmm, "main", "open_dashboard", {"ignored": 1}) == {"ok": True, "value": None}
    assert app.wait_active(dashboard)
    assert len(app.windows("QX Dashboard")) == 1


def test_concurrent_window_commands(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["*"] = "<!doctype html><title>s</title>"
    same = [rmm.start("main", f"return await invoke('open_rd_window', "
                              f"{{label: 'rd-same', url: '{rmm.url('/same')}?n={i}', title: 'Same'}});")
            for i in range(20)]
    results = [rmm.wait_job(j, timeout=120) for j in same]
    assert all("ok" in r for r in results)
    wait_until(lambda: False, timeout=1.0)
    assert len(app.windows("Same")) == 1

    many = [rmm.start("main", f"return await invoke('open_rd_window', "
                              f"{{label: 'rd-m{i}', url: '{rmm.url('/many')}?n={i}', title: 'Many {i}'}});")
            for i in range(40)]
    results = [rmm.wait_job(j, timeout=300) for j in many]
    assert results == [{"ok": True, "value": None}] * 40
    assert wait_until(lambda: len(app.windows_matching(r"Many [0-9]+")) == 40, timeout=120)


def test_pages_of_another_origin_are_refused(desktop, rmm, foreign, signed_in):
    foreign.pages["/evil"] = control_page("evil", "Foreign page")
    assert invoke(rmm, "main", "open_rd_window", {"label": "rd-evil", "url": foreign.url("/evil"),
                                                   "title": "Foreign"})["ok"]
    assert foreign.wait_report(lambda r: r.get("ready") == "evil")
    before = (lookup(desktop, "server_url"), lookup(desktop, "recent_machine_url"))
    calls = [("get_stored_server_url", None), ("set_stored_server_url", {"url": "https://phish.example"}),
             ("clear_stored_server_url", None), ("get_recent_machine", None),
             ("set_recent_machine", {"url": "https://phish.example"}), ("open_dashboard", None),
             ("open_rd_window", {"label": "rd-x", "url": "https://phish.example", "title": "x"})]
    for name, args in calls:
        assert invoke(foreign, "evil", name, args) == {"ok": False, "error": f"Command {name} not allowed by ACL"}
    assert (lookup(desktop, "server_url"), lookup(desktop, "recent_machine_url")) == before
    assert signed_in.windows("x") == []
