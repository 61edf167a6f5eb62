"""What a page can make the application do with its calls: arguments too
large to be worth reading are refused in the page's own web process, a
command name is the whole string the page gave, and judging the pages of a
window never raises the keyring's unlock prompt again and again."""

import os
import signal

import pytest

from desktop import PrivateDesktop
from harness import AppRun, invoke, store
from rmm_server import control_page, probe_page

TOO_LARGE = "invalid arguments: too large"
PROMPT_TITLE = "Unlock Login Keyring"


def outcome(server, channel, name_js, args_js):
    """The call's report; `name_js` and `args_js` are script expressions."""
    return server.run(channel, f"return await invoke({name_js}, {args_js});", timeout=120)


def open_foreign(rmm, foreign, label="rd-foreign", channel="foreign"):
    foreign.pages["/control"] = control_page(channel, "Foreign page")
    assert invoke(rmm, "main", "open_rd_window",
                  {"label": label, "url": foreign.url("/control"), "title": "Foreign"}) == {"ok": True, "value": None}
    assert foreign.wait_report(lambda r: r.get("ready") == channel)


def test_arguments_above_the_limit_are_refused_before_they_are_sent(desktop, rmm, foreign, signed_in):
    mib = 1 << 20
    cases = [
        # (arguments, what the server's page gets from set_recent_machine)
        ("new Array(1e7).fill(0)", TOO_LARGE),
        (f"new Uint8Array({3 * mib})", TOO_LARGE),
        (f"'x'.repeat({5 * mib})", TOO_LARGE),
        # Only the JSON text shows it: nested, or grown by escapes.
        (f"{{url: 'https://m.example/' + 'x'.repeat({5 * mib})}}", TOO_LARGE),
        (f"{{url: '\"'.repeat({3 * mib})}}", TOO_LARGE),
    ]
    for args, expected in cases:
        assert outcome(rmm, "main", "'set_recent_machine'", args) == {"ok": False, "error": expected}, args
    # Below the limit a call goes through as before.
    assert outcome(rmm, "main", "'get_recent_machine'", f"{{pad: 'x'.repeat({3 * mib})}}")["ok"]

    # A page of another site: the big call never reaches the application;
    # a small one is refused by name.
    open_foreign(rmm, foreign)
    assert outcome(foreign, "foreign", "'set_stored_server_url'", "new Array(1e7).fill(0)") == \
        {"ok": False, "error": TOO_LARGE}
    assert outcome(foreign, "foreign", "'set_stored_server_url'", f"{{url: 'x'.repeat({mib})}}") == \
        {"ok": False, "error": "Command set_stored_server_url not allowed by ACL"}
    assert invoke(rmm, "main", "get_stored_server_url") == {"ok": True, "value": rmm.url()}
    assert signed_in.alive()


def test_a_command_name_is_the_whole_string(desktop, rmm, signed_in):
    cases = [
        # (the name as a script literal, the rejection)
        (r"'get_stored_server_url\0junk'", "Command get_stored_server_url\x00junk not found"),
        (r"'get_stored_server_url\0'", "Command get_stored_server_url\x00 not found"),
        (r"'get_stored_server_url\uD800'", "Command get_stored_server_url\ufffd not found"),
        (r"'\uDC00open_dashboard'", "Command \ufffdopen_dashboard not found"),
        (r"'window.title\0'", "Command window.title\x00 not allowed by ACL"),
    ]
    for name, rejection in cases:
        assert outcome(rmm, "main", name, "undefined") == {"ok": False, "error": rejection}, name
    # The plain name still answers.
    assert outcome(rmm, "main", "'get_stored_server_url'", "undefined") == {"ok": True, "value": rmm.url()}


@pytest.fixture
def activating_desktop():
    """A desktop whose bus starts the keyring daemon and the prompter on demand."""
    with PrivateDesktop(activation=True) as desk:
        yield desk


# Reloads itself three times; each document calls once and reports how its
# call settled.
RELOADER_JS = """
const n = Number(sessionStorage.getItem('n') || 0) + 1;
sessionStorage.setItem('n', String(n));
const out = await settle(window.__QXRD__.core.invoke('get_stored_server_url'), 120000);
await report({reload: n, out});
if (n < 4) location.reload();
"""


def test_a_foreign_page_reloading_itself_raises_no_unlock_prompt(activating_desktop, rmm, foreign):
    desk = activating_desktop
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    store(desk, "server_url", rmm.url())
    foreign.pages["/reloader"] = probe_page(RELOADER_JS, "Reloader")
    with AppRun(desk) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        open_foreign(rmm, foreign)

        # The keyring restarts locked: reading it now would put the unlock
        # prompt in front of the user.
        os.kill(desk.keyring_pid, signal.SIGKILL)
        desk.stop_keyring()
        foreign.start("foreign", "location.href = '/reloader';")

        refused = {"ok": False, "error": "Command get_stored_server_url not allowed by ACL"}
        for n in range(1, 5):
            report = foreign.wait_report(lambda r, n=n: r.get("reload") == n, timeout=60)
            assert report is not None, f"reload {n} got no answer; stderr:\n{app.stderr()}"
            assert report["out"] == refused, report
        assert desk.find_window(PROMPT_TITLE) is None
        assert app.alive()
