"""Session windows on the server's page take the keyboard: the desktop's
shortcuts (openbox's Alt+Tab and Alt+F4 here) reach the page until the user
lets go with Ctrl+Alt; a dialog of the application (a password prompt) takes
the keyboard back; keys held when capture ends are released to the page.
Foreign pages and the main window never capture."""

import json

from harness import invoke, screenshot, wait_until
from rmm_server import CONTROL_JS, REPORT_JS

MAIN_TITLE = "Tolvarine Remote Desktop"


def key_page(name: str) -> str:
    """A page that reports every key going down or up, with its modifiers,
    and runs the scripts queued for the channel `name`."""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{name}</title></head>"
            f"<body style='margin:0;height:100vh;background:#eef'><p>{name}</p><script>{REPORT_JS}\n"
            "for (const type of ['keydown', 'keyup'])\n"
            "  document.addEventListener(type, e => report({page: " + json.dumps(name) + ", type,"
            " key: e.key, code: e.code, keyCode: e.keyCode, location: e.location,"
            " alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey}));\n"
            "report({loaded: " + json.dumps(name) + "});\n"
            f"{CONTROL_JS}\ncontrolLoop({json.dumps(name)});\n"
            "</script></body></html>")


def open_session(app, server, rmm, label, title):
    server.pages[f"/{label}"] = key_page(label)
    reply = invoke(rmm, "main", "open_rd_window", {"label": label, "url": server.url(f"/{label}"), "title": title})
    assert reply["ok"], reply
    wid = app.wait_window(title)
    assert server.wait_report(lambda r: r.get("loaded") == label), app.stderr()
    return wid


def key_seen(server, label, type_, key, after=0, **fields):
    """Waits for the page's report of `key` going down or up (with the
    other `fields` of the event as given: alt=True, code="MetaLeft"), among
    the server's reports from `after` on."""
    def seen():
        reports = list(server.reports)[after:]
        return any(r.get("page") == label and r.get("type") == type_ and r.get("key") == key
                   and all(r.get(name) == value for name, value in fields.items()) for r in reports)
    assert wait_until(seen, 30), [r for r in list(server.reports)[after:] if r.get("page") == label]


def alt_tab(app, to) -> bool:
    """openbox's Alt+Tab; true once `to` has the focus. On a loaded machine
    openbox may start its window cycle only after the Alt release that ends
    it went by, and then waits for it: Escape ends such a cycle, and the
    switch is tried again."""
    for _ in range(3):
        app.key("alt+Tab")
        if app.wait_active(to, 10):
            return True
        app.key("Escape")
    return False


def test_a_session_window_keeps_the_desktops_keys_until_released(desktop, rmm, signed_in):
    app = signed_in
    main = app.wait_window(MAIN_TITLE)
    wid = open_session(app, rmm, rmm, "rd-kbd", "Session keys")
    app.click(wid)
    app.wait_log("window rd-kbd: keyboard captured")
    app.wait_log("window rd-kbd: release notice shown")
    screenshot(desktop, "keyboard-capture-notice.png")
    # Gone after a moment, by itself.
    app.wait_log("window rd-kbd: release notice hidden")

    # openbox would switch windows on Alt+Tab and close this one on Alt+F4:
    # the page gets the keys instead, and the window keeps the focus.
    n = len(rmm.reports)
    app.key("alt+Tab")
    key_seen(rmm, "rd-kbd", "keydown", "Tab", alt=True, after=n)
    key_seen(rmm, "rd-kbd", "keyup", "Alt", after=n)
    assert app.active_window() == wid
    n = len(rmm.reports)
    app.key("super")
    # As a browser reports it, so web remote clients map it.
    key_seen(rmm, "rd-kbd", "keydown", "Meta", after=n, code="MetaLeft", keyCode=91, location=1, meta=True)
    key_seen(rmm, "rd-kbd", "keyup", "Meta", after=n, code="MetaLeft", keyCode=91, location=1, meta=False)
    n = len(rmm.reports)
    app.key("alt+F4")
    key_seen(rmm, "rd-kbd", "keydown", "F4", alt=True, after=n)
    key_seen(rmm, "rd-kbd", "keyup", "Alt", after=n)
    assert app.windows("Session keys") == [wid]
    assert app.active_window() == wid
    # The browser's keys too: F5 reaches the page and reloads nothing.
    loads = rmm.count("/rd-kbd")
    n = len(rmm.reports)
    app.key("F5")
    key_seen(rmm, "rd-kbd", "keyup", "F5", after=n)
    assert rmm.count("/rd-kbd") == loads

    # Ctrl+Alt lets go: Alt+Tab is the desktop's again.
    app.key("ctrl+alt")
    app.wait_log("window rd-kbd: keyboard released (by the user)")
    assert alt_tab(app, main), app.stderr()

    # Back in the window (the focus regained): captured, and told again.
    app.activate(wid)
    app.wait_log("window rd-kbd: keyboard captured", 2)
    app.wait_log("window rd-kbd: release notice shown", 2)

    # A key held down when capture ends (the focus taken away) is released
    # to the page, so it does not stay down on the remote side.
    n = len(rmm.reports)
    app.xdotool("keydown", "shift", check=True)
    try:
        key_seen(rmm, "rd-kbd", "keydown", "Shift", after=n)
        n = len(rmm.reports)
        app.activate(main)
        app.wait_log("window rd-kbd: keyboard released (focus lost)")
        key_seen(rmm, "rd-kbd", "keyup", "Shift", after=n)
    finally:
        app.xdotool("keyup", "shift")


def test_foreign_pages_and_the_main_window_never_capture(desktop, rmm, foreign, signed_in):
    app = signed_in
    main = app.wait_window(MAIN_TITLE)
    wid = open_session(app, foreign, rmm, "rd-ext", "Elsewhere")
    # The foreign page has the focus and gets keys, as any page does...
    app.click(wid)
    n = len(foreign.reports)
    app.key("x")
    key_seen(foreign, "rd-ext", "keyup", "x", after=n)
    # ...but the desktop's shortcuts stay the desktop's.
    assert alt_tab(app, main), app.stderr()
    assert alt_tab(app, wid), app.stderr()
    assert app.logged("keyboard captured") == 0, app.stderr()



def test_a_password_dialog_takes_the_keyboard_back_until_it_closes(desktop, rmm, signed_in):
    app = signed_in
    wid = open_session(app, rmm, rmm, "rd-kbd", "Session keys")
    app.click(wid)
    app.wait_log("window rd-kbd: keyboard captured")
    # The page goes on to a part of the server that asks for a password:
    # WebKit's dialog over the page takes the keys, not the remote machine.
    rmm.basic_auth.add("/rd-auth")
    rmm.pages["/rd-auth"] = key_page("rd-auth")
    rmm.start("rd-kbd", "location.href = '/rd-auth';")
    app.wait_log("window rd-kbd: the server asks for a password")
    app.wait_log("window rd-kbd: keyboard released (a dialog opened)")
    # Not taken again while the dialog is up (nothing ends it but the user).
    said = [line for line in app.stderr().splitlines() if "window rd-kbd: keyboard" in line]
    assert said[-1].endswith("keyboard released (a dialog opened)"), said
    captured = app.logged("window rd-kbd: keyboard captured")
    app.type_text("tech")
    app.key("Tab")
    app.type_text("pass")
    app.key("Return")
    assert wait_until(lambda: rmm.authorizations, 15), app.stderr()
    assert rmm.wait_report(lambda r: r.get("loaded") == "rd-auth"), app.stderr()
    # Signed in, on the server's page: captured again.
    app.wait_log("window rd-kbd: keyboard captured", captured + 1)
