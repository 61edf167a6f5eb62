"""Input from outside the application opens windows; it does not type into
them. A link launched while the user types in another program leaves the
keyboard there (the session window only asks for attention) and the session
window captures the keyboard once the user clicks into it; a burst of links
opens a few windows and says why not the rest; with the keyring locked,
links raise its unlock prompt at most once between them. A grab taken away
by the window manager is noticed when it happens."""

import os
import signal

import pytest

from desktop import PrivateDesktop
from harness import AppRun, store, wait_until
from outside_input import TypingProgram
from test_deep_links import hand_over, link
from test_downloads import Notifications
from test_keyboard_capture import key_page, open_session
from test_keyring_restart import PROMPT_TITLE, SERVICE, answer_prompt
from rmm_server import control_page

TOO_MANY = "Links not opened: too many new windows from links at once. Open the link again in a moment"
UNREADABLE = "Link not opened: your server's address could not be read"


@pytest.fixture
def typing(desktop):
    program = TypingProgram(desktop)
    yield program
    program.stop()


def page_keys(server, label, after):
    return [r for r in list(server.reports)[after:] if r.get("page") == label and "type" in r]


def test_a_link_while_the_user_types_elsewhere_leaves_the_keyboard_there(desktop, rmm, signed_in, typing):
    app = signed_in
    app.activate(typing.window)
    app.type_text("ab")
    assert typing.wait_keys(["a", "b"])

    # A link from a script, with no launch by the user behind it.
    rmm.pages["/rd-out"] = key_page("rd-out")
    hand_over(desktop, link(url=rmm.url("/rd-out"), label="rd-out", title="Outside session"))
    session = app.wait_window("Outside session")
    assert rmm.wait_report(lambda r: r.get("loaded") == "rd-out"), app.stderr()
    app.wait_log("window rd-out: marked urgent for outside input")
    n = len(rmm.reports)
    app.type_text("cd")
    assert typing.wait_keys(["c", "d"]), typing.got()
    assert app.active_window() == typing.window

    # Again, for the window now open: it is only marked again.
    hand_over(desktop, link(url=rmm.url("/rd-out"), label="rd-out"))
    app.wait_log("window rd-out: marked urgent for outside input", 2)
    app.type_text("e")
    assert typing.wait_keys(["e"]), typing.got()
    assert page_keys(rmm, "rd-out", n) == []
    assert app.logged("window rd-out: keyboard captured") == 0
    assert app.windows("Outside session") == [session]

    # The user comes to the window and clicks into it: now it captures.
    app.click(session)
    app.wait_log("window rd-out: keyboard captured")
    n = len(rmm.reports)
    app.type_text("f")
    assert wait_until(lambda: any(r.get("key") == "f" for r in page_keys(rmm, "rd-out", n)), 30)


def test_a_window_opened_for_the_user_captures_only_after_a_click(desktop, rmm, signed_in):
    # Opened by the server's page (the user clicked there), it has the focus;
    # keys typed on reach the page, but the desktop's shortcuts stay the
    # desktop's until the user clicks into it.
    app = signed_in
    session = open_session(app, rmm, rmm, "rd-new", "New session")
    assert app.wait_active(session)
    n = len(rmm.reports)
    app.type_text("x")
    assert wait_until(lambda: any(r.get("key") == "x" for r in page_keys(rmm, "rd-new", n)), 30)
    assert app.logged("window rd-new: keyboard captured") == 0
    app.click(session)
    app.wait_log("window rd-new: keyboard captured")


def test_a_burst_of_links_opens_a_few_windows_and_says_so(desktop, rmm, signed_in):
    notifications = Notifications(desktop)
    try:
        for i in range(30):
            rmm.pages[f"/burst/{i}"] = f"<!doctype html><title>Burst {i}</title><p>{i}</p>"
        launch = AppRun(desktop, args=[link(url=rmm.url(f"/burst/{i}")) for i in range(30)])
        assert launch.wait_exit(30) == 0, launch.stderr()
        app = signed_in
        app.wait_log(f"a link was not opened ({TOO_MANY})", 26, timeout=60)
        assert wait_until(lambda: len(app.windows_matching("Burst .*")) == 4, 30), app.windows_matching("Burst .*")
        told = [c for c in notifications.notified() if c["summary"] == TOO_MANY]
        assert len(told) == 1, notifications.notified()
        assert app.alive()
    finally:
        notifications.stop()


@pytest.fixture
def activating_desktop():
    """A desktop whose bus starts the keyring daemon and the prompter on demand."""
    with PrivateDesktop(activation=True) as desk:
        yield desk


def test_links_raise_the_keyrings_unlock_prompt_at_most_once(activating_desktop, rmm):
    desk = activating_desktop
    notifications = Notifications(desk)
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    for i in range(4):
        rmm.pages[f"/locked/{i}"] = f"<!doctype html><title>Locked {i}</title>"
    stored = desk.secret_tool("store", "--label", "test", "service", SERVICE, "account", "server_url",
                              input=rmm.url().encode())
    assert stored.returncode == 0, stored.stderr
    try:
        with AppRun(desk) as app:
            # The dashboard is the server's: the stored server is known for the run.
            assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
            assert rmm.run("main", "return await invoke('get_stored_server_url');") == \
                {"ok": True, "value": rmm.url()}
            # The keyring restarts locked: the next write asks to unlock it.
            os.kill(desk.keyring_pid, signal.SIGKILL)
            desk.stop_keyring()
            launch = AppRun(desk, args=[link(url=rmm.url(f"/locked/{i}")) for i in range(4)])
            assert launch.wait_exit(30) == 0, launch.stderr()
            # The user dismisses the prompt that comes.
            answer_prompt(desk, "Escape")
            assert wait_until(lambda: len(app.windows_matching("Locked .*")) == 4, 30), app.stderr()
            app.wait_log("qx-links: the recent machine was not recorded", 4)
            # The dismissed prompt goes, and none follows it.
            assert wait_until(lambda: desk.find_window(PROMPT_TITLE) is None, 30), app.stderr()
            assert app.logged("qx-links: the recent machine was not recorded (an earlier write failed)") == 3
            assert [c for c in notifications.notified() if c["summary"] == UNREADABLE] == []
            assert app.alive()
    finally:
        notifications.stop()


def test_a_grab_the_window_manager_takes_away_is_noticed(desktop, rmm, signed_in):
    app = signed_in
    session = open_session(app, rmm, rmm, "rd-grab", "Grabbed session")
    app.click(session)
    app.wait_log("window rd-grab: keyboard captured")
    # Another client asks the window manager for the other workspace, which
    # hides the window: the grab ends with it, and the window knows at once
    # (the window manager's word on the active window, or the lost grab).
    app.xdotool("set_desktop", "1", check=True)
    app.wait_log("window rd-grab: keyboard released (")
    app.xdotool("set_desktop", "0", check=True)
    app.click(session)
    app.wait_log("window rd-grab: keyboard captured", 2)
