"""Windows come back where the user left them (each label's size, across
closes and restarts; a new session window at the size of the last one), and
the browser keys of every window: reload, reload past the cache, back and
forward (keys and the mouse's buttons)."""

from pathlib import Path

import pytest

from harness import AppRun, invoke, store, wait_until
from rmm_server import control_page

MAIN_TITLE = "Tolvarine Remote Desktop"
MAIN_DEFAULT = (1100, 760)
SESSION_DEFAULT = (1280, 820)


def state_file(desktop) -> Path:
    return Path(desktop.home) / ".local/state/qx-remote-desktop/windows.json"


def size(app, wid):
    geometry = app.geometry(wid)
    return geometry["width"], geometry["height"]


def has_size(app, wid, expected, timeout=15):
    return wait_until(lambda: size(app, wid) == expected, timeout)


def open_session(app, rmm, label):
    """Opens the session window `label` on a page titled by its label; its
    X window id."""
    rmm.pages[f"/{label}"] = f"<!doctype html><title>{label}</title><p>{label}</p>"
    reply = invoke(rmm, "main", "open_rd_window",
                   {"label": label, "url": rmm.url(f"/{label}"), "title": f"Session {label}"})
    assert reply["ok"], reply
    return app.wait_window(f"Session {label}")


def close(app, wid, title):
    app.close_window(wid)
    assert wait_until(lambda: not app.windows(title), 15), app.stderr()


def resize(app, wid, to):
    app.xdotool("windowsize", wid, str(to[0]), str(to[1]), check=True)
    assert has_size(app, wid, to), size(app, wid)


def start(desktop, rmm):
    """The application with the dashboard ready in the main window."""
    before = sum(1 for r in list(rmm.reports) if r.get("ready") == "main")
    app = AppRun(desktop)
    assert wait_until(lambda: sum(1 for r in list(rmm.reports) if r.get("ready") == "main") > before, 60), \
        app.stderr()
    return app


def test_windows_keep_their_size_across_closes_and_restarts(desktop, rmm, signed_in):
    app = signed_in
    main = app.wait_window(MAIN_TITLE)
    assert size(app, main) == MAIN_DEFAULT

    session = open_session(app, rmm, "rd-alpha")
    assert size(app, session) == SESSION_DEFAULT
    resize(app, session, (900, 600))
    close(app, session, "Session rd-alpha")
    session = open_session(app, rmm, "rd-alpha")
    assert has_size(app, session, (900, 600)), size(app, session)

    # A session never seen before: the size of the session window left last.
    resize(app, session, (1000, 640))
    close(app, session, "Session rd-alpha")
    other = open_session(app, rmm, "rd-beta")
    assert has_size(app, other, (1000, 640)), size(app, other)
    resize(app, other, (820, 580))
    resize(app, main, (960, 700))

    # The application ends with both windows open; each comes back.
    app.stop()
    app = start(desktop, rmm)
    try:
        main = app.wait_window(MAIN_TITLE)
        assert has_size(app, main, (960, 700)), size(app, main)
        assert has_size(app, open_session(app, rmm, "rd-beta"), (820, 580))
        assert has_size(app, open_session(app, rmm, "rd-alpha"), (1000, 640))
    finally:
        app.stop()


@pytest.mark.parametrize("text", [
    b'{"windows":[{"label":"main","width":9',
    b'\x00\xff{{ not a state file',
    b'{"windows":[{"label":"main","width":-5,"height":"tall"},{"label":"rd-x","width":0,"height":1e40}]}',
])
def test_a_broken_state_file_gives_the_defaults(desktop, rmm, text):
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    store(desktop, "server_url", rmm.url())
    state_file(desktop).parent.mkdir(parents=True, exist_ok=True)
    state_file(desktop).write_bytes(text)
    app = start(desktop, rmm)
    try:
        assert size(app, app.wait_window(MAIN_TITLE)) == MAIN_DEFAULT
        assert size(app, open_session(app, rmm, "rd-x")) == SESSION_DEFAULT
    finally:
        app.stop()
    # Rewritten whole at the end.
    assert b'"label": "main"' in state_file(desktop).read_bytes()


def test_a_huge_state_file_is_not_read(desktop, rmm):
    """100 MB that would parse (a place for main, then blanks): not read at
    all, so the first window opens at its defaults, not after a long read."""
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    store(desktop, "server_url", rmm.url())
    state_file(desktop).parent.mkdir(parents=True, exist_ok=True)
    with state_file(desktop).open("wb") as out:
        out.write(b'{"windows":[{"label":"main","width":900,"height":600}]}')
        blanks = b" " * (1 << 20)
        for _ in range(100):
            out.write(blanks)
    app = start(desktop, rmm)
    try:
        app.wait_log("window places: the file is larger than")
        assert size(app, app.wait_window(MAIN_TITLE)) == MAIN_DEFAULT
    finally:
        app.stop()
    # Replaced at the end by what this run left.
    assert state_file(desktop).stat().st_size < 1 << 20


# ---- browser keys ---------------------------------------------------------------------------

# Each time the page is shown (loaded or brought back from the history) it
# calls a command and reports the answer.
ON_SHOW = """<script>
window.addEventListener('pageshow', async () => {
  const answer = await settle(window.__QXRD__.core.invoke('get_stored_server_url'), 10000);
  report({shown: location.pathname, answer});
});
</script></body>"""


def shown(rmm, path):
    return [r for r in list(rmm.reports) if r.get("shown") == path]


def test_reload_and_history_keys(desktop, rmm, signed_in):
    app = signed_in
    for name in ("first", "second"):
        rmm.pages[f"/{name}"] = control_page(name, name.title()).replace("</body>", ON_SHOW)
    working = {"ok": True, "value": rmm.url()}
    reply = invoke(rmm, "main", "open_rd_window", {"label": "rd-keys", "url": rmm.url("/first"), "title": "Keys"})
    assert reply["ok"], reply
    wid = app.wait_window("Keys")
    assert wait_until(lambda: shown(rmm, "/first"), 30), app.stderr()
    # A session window on the server's page gives these keys to the page
    # until the user takes the keyboard back.
    app.release_keyboard("rd-keys", wid)

    # Reload, then reload past the cache: the server sees the page again.
    for key in ("F5", "ctrl+r", "shift+F5", "ctrl+shift+r"):
        requests, shows = rmm.count("/first"), len(shown(rmm, "/first"))
        app.activate(wid)
        app.key(key)
        assert wait_until(lambda: rmm.count("/first") > requests, 20), (key, app.stderr())
        assert wait_until(lambda: len(shown(rmm, "/first")) > shows, 20), (key, app.stderr())

    rmm.start("first", "setTimeout(() => location.assign('/second'), 50); return true;")
    assert wait_until(lambda: shown(rmm, "/second"), 30), app.stderr()

    # Back with Alt+Left: the page is there again, and its commands work.
    count = len(shown(rmm, "/first"))
    app.activate(wid)
    app.key("alt+Left")
    assert wait_until(lambda: len(shown(rmm, "/first")) > count, 20), app.stderr()
    assert shown(rmm, "/first")[-1]["answer"] == working, shown(rmm, "/first")[-1]

    # Forward and back with the mouse's buttons.
    count = len(shown(rmm, "/second"))
    app.xdotool("mousemove", "--window", wid, "200", "200", "click", "9", check=True)
    assert wait_until(lambda: len(shown(rmm, "/second")) > count, 20), app.stderr()
    assert shown(rmm, "/second")[-1]["answer"] == working, shown(rmm, "/second")[-1]
    count = len(shown(rmm, "/first"))
    app.xdotool("mousemove", "--window", wid, "200", "200", "click", "8", check=True)
    assert wait_until(lambda: len(shown(rmm, "/first")) > count, 20), app.stderr()
    assert shown(rmm, "/first")[-1]["answer"] == working, shown(rmm, "/first")[-1]
