"""Links handed to the application from outside
(`tolvarine-rd://open?url=...&label=...&title=...`, as a browser's "Open in
the desktop app" or a shell passes them): a link to a page of the configured
server opens (or focuses) its session window, whether the application runs or
not; every other link opens nothing, tells the user why in a desktop
notification and leaves the stored server alone. Also: a page's huge
notification reaches the notification service cut to a few lines, and the
application lives on."""

import json
from urllib.parse import urlencode

import pytest

from harness import AppRun, invoke, lookup, screenshot, store, wait_until
from outside_input import startup_env
from rmm_server import control_page
from test_downloads import NOTIFY_JS, Notifications
from test_instance import foreign_window, visible_windows_of

MAIN_TITLE = "Tolvarine Remote Desktop"
NOT_VALID = "Link not opened: it is not a valid link"
NO_SERVER = "Link not opened: connect to your server first"


def link(**values) -> str:
    return "tolvarine-rd://open?" + urlencode(values)


@pytest.fixture
def notifications(desktop):
    service = Notifications(desktop)
    yield service
    service.stop()


@pytest.fixture
def sessions(rmm):
    """Two session pages on the stand-in server, titled by themselves."""
    rmm.pages["/session/17"] = "<!doctype html><title>Session page 17</title><p>17</p>"
    rmm.pages["/session/18"] = "<!doctype html><title>Session page 18</title><p>18</p>"
    return rmm


@pytest.fixture
def signed_in(notifications, sessions, signed_in):
    """The signed-in application, started once the stand-in notification
    service is there."""
    return signed_in


def hand_over(desktop, text: str, env: dict | None = None):
    """A later launch with the link, as a browser or a shell makes it: it
    hands the link to the running application and ends with status 0.
    `env`: what the launcher gave it (its startup id)."""
    launch = AppRun(desktop, args=[text], extra_env=env)
    assert launch.wait_exit(30) == 0, launch.stderr()


def test_a_link_to_the_server_opens_its_session_window_and_a_second_one_focuses_it(desktop, rmm, signed_in):
    hand_over(desktop, link(url=rmm.url("/session/17"), label="rd-17", title="Machine 17"))
    window = signed_in.wait_window("Machine 17")
    assert rmm.wait_request("/session/17")
    assert wait_until(lambda: lookup(desktop, "recent_machine_url") == rmm.url("/session/17"))
    screenshot(desktop, "deep-link-session.png")

    # The same label again, from another program's focus, launched by the
    # user (its startup id is fresh): the window comes to the front as it
    # is; nothing is loaded or made.
    elsewhere = foreign_window(desktop)
    hand_over(desktop, link(url=rmm.url("/session/18"), label="rd-17", title="Machine 18"), startup_env(desktop))
    assert signed_in.wait_active(window), "the session window was not focused"
    assert signed_in.windows("Machine 17") == [window]
    assert signed_in.windows("Machine 18") == []
    assert rmm.count("/session/17") == 1 and rmm.count("/session/18") == 0
    assert lookup(desktop, "recent_machine_url") == rmm.url("/session/17")
    assert elsewhere != window

    # Without label and title: the label comes from the path (rd-18), the
    # title from the page.
    hand_over(desktop, link(url=rmm.url("/session/18")))
    signed_in.wait_window("Session page 18")
    assert wait_until(lambda: lookup(desktop, "recent_machine_url") == rmm.url("/session/18"))
    assert signed_in.alive()


def test_refused_links_open_nothing_and_say_why(desktop, rmm, foreign, signed_in, notifications):
    server = rmm.url()
    foreign_host = foreign.url().split("//", 1)[1].rstrip("/")
    our_host = server.split("//", 1)[1].rstrip("/")
    session = rmm.url("/session/17")
    cases = [
        ("another origin", link(url=foreign.url("/session/17"), label="rd-17"),
         f"Link not opened: it points to {foreign_host}, not to your server {our_host}"),
        ("javascript:", link(url="javascript:alert(1)", label="rd-17"), NOT_VALID),
        ("file:", link(url="file:///etc/passwd", label="rd-17"), NOT_VALID),
        ("the application's own pages", link(url="qxrd://localhost/index.html", label="rd-17"), NOT_VALID),
        ("a reserved label", link(url=session, label="main", title="Machine 17"), NOT_VALID),
        ("a malformed link", "tolvarine-rd://open?url=%zz&label=rd-17", NOT_VALID),
        ("a link of 100 kB", link(url=session + "?" + "a" * 100_000, label="rd-17"), NOT_VALID),
        ("not a link at all", "https://127.0.0.1/session/17", NOT_VALID),
    ]
    main = signed_in.wait_window(MAIN_TITLE)
    foreign_window(desktop)
    for n, (why, text, expected) in enumerate(cases, start=1):
        # Launched by the user: the startup id lets the main window come forward.
        hand_over(desktop, text, startup_env(desktop) if n == 1 else None)
        assert wait_until(lambda: len(notifications.notified()) >= n), (why, signed_in.stderr())
        told = notifications.notified()[n - 1]
        assert told["summary"] == expected, why
        if n == 1:
            # The main window comes to the front, as at a normal start by the user.
            assert signed_in.wait_active(main), "the main window was not presented"

    assert signed_in.alive()
    assert len(notifications.notified()) == len(cases), notifications.calls
    assert visible_windows_of(desktop, signed_in.pid) == [main]
    assert rmm.count("/session/17") == 0 and foreign.count("/session/17") == 0
    assert lookup(desktop, "server_url") == server
    assert lookup(desktop, "recent_machine_url") is None
    # Nothing secret in the log: the refused links' addresses stay out of it.
    assert "etc/passwd" not in signed_in.stderr() and "alert(1)" not in signed_in.stderr()
    # The application still works as before.
    assert invoke(rmm, "main", "get_stored_server_url")["value"] == server


def test_a_link_that_starts_the_application_shows_the_main_and_the_session_window(desktop, rmm, sessions):
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    store(desktop, "server_url", rmm.url())
    text = link(url=rmm.url("/session/17"), label="rd-17", title="Machine 17")
    with AppRun(desktop, args=[text]) as app:
        app.wait_window(MAIN_TITLE)
        app.wait_window("Machine 17")
        assert rmm.wait_report(lambda r: r.get("ready") == "main")
        assert wait_until(lambda: lookup(desktop, "recent_machine_url") == rmm.url("/session/17"))
        assert len(visible_windows_of(desktop, app.pid)) == 2
        screenshot(desktop, "deep-link-start.png")


def test_a_link_with_no_server_set_up_shows_the_connect_page_only(desktop, rmm, sessions, notifications):
    text = link(url=rmm.url("/session/17"), label="rd-17", title="Machine 17")
    with AppRun(desktop, args=[text]) as app:
        main = app.wait_window(MAIN_TITLE)
        assert notifications.wait_notify(lambda c: c["summary"] == NO_SERVER), app.stderr()
        assert visible_windows_of(desktop, app.pid) == [main]
        assert app.windows("Machine 17") == []
        assert rmm.requests == []
        assert lookup(desktop, "server_url") is None
        assert app.alive()
        screenshot(desktop, "deep-link-no-server.png")


def test_a_huge_notification_arrives_cut_and_the_application_lives_on(desktop, rmm, signed_in, notifications):
    # 140 MB: more than the session bus takes in one message.
    body = "'x'.repeat(140 * 1024 * 1024)"
    title = json.dumps("Huge " + "t" * 500)
    assert rmm.run("main", NOTIFY_JS % {"title": title, "body": body})["ok"]
    window = signed_in.wait_window(MAIN_TITLE)
    signed_in.click(window)
    shown = notifications.wait_notify(lambda c: c["summary"].startswith("Huge"), 60)
    assert shown, signed_in.stderr()
    assert shown["summary"].endswith("\u2026") and len(shown["summary"].encode()) <= 200
    assert shown["body"].endswith("\u2026") and 900 < len(shown["body"].encode()) <= 1000
    assert signed_in.alive(), signed_in.stderr()
    # The bus connection is still there: another notification gets through.
    assert rmm.run("main", NOTIFY_JS % {"title": json.dumps("After"), "body": json.dumps("fine")})["ok"]
    signed_in.click(window)
    assert notifications.wait_notify(lambda c: c["summary"] == "After"), signed_in.stderr()
    assert invoke(rmm, "main", "get_stored_server_url")["value"] == rmm.url()
