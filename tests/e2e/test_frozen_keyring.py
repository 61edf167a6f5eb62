"""A keyring that does not answer stalls only the calls that need it: the
UI thread, the tray and other windows keep answering, and every pending call
settles once the keyring is back."""

import os
import signal

from harness import AppRun
from rmm_server import control_page
from test_tray import TrayMenu

SERVICE = "com.tolvarine.qxrd"


def test_a_frozen_keyring_stalls_only_the_calls_that_need_it(desktop, rmm):
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    rmm.pages["/second"] = control_page("second", "Second window")
    result = desktop.secret_tool("store", "--label", "test", "service", SERVICE, "account", "server_url",
                                 input=rmm.url().encode())
    assert result.returncode == 0, result.stderr
    with AppRun(desktop) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        menu = TrayMenu(desktop, app)
        assert rmm.run("main", f"return await invoke('open_rd_window', {{label: 'rd-2', url: "
                               f"'{rmm.url('/second')}', title: 'Second'}});") == {"ok": True, "value": None}
        assert rmm.wait_report(lambda r: r.get("ready") == "second")
        # The second window's page has been judged and has called once.
        assert rmm.run("second", "return await invoke('get_recent_machine');")["ok"]

        keyring = desktop.keyring_pid
        assert keyring
        os.kill(keyring, signal.SIGSTOP)
        try:
            pending = rmm.start("main", "return await invoke('set_recent_machine', {url: 'https://m.example/1'});")
            # Meanwhile: calls that need no keyring, and the tray's menu.
            quick = rmm.start("second", "const out = [];"
                              "for (const name of ['window.title', 'no_such_command']) {"
                              "  try { await invoke(name); } catch (e) { out.push(String(e)); } }"
                              "return out;")
            assert rmm.wait_job(quick) == {"ok": True, "value": ["Command window.title not allowed by ACL",
                                                                 "Command no_such_command not found"]}
            # They did not wait for the keyring: the settings call, which
            # does, has not answered before them.
            order = [r.get("job") for r in rmm.reports if r.get("job") in (pending, quick)]
            assert order[0] == quick, order
            assert [label for _, label in menu.items()] == \
                ["Open dashboard", "Open recent machine", "Show login window", "Quit"]
        finally:
            os.kill(keyring, signal.SIGCONT)
        outcome = rmm.wait_job(pending, timeout=60)
        assert "ok" in outcome, outcome
        assert app.alive()


def test_a_session_window_opens_while_the_keyring_is_frozen(desktop, rmm, signed_in):
    """The window comes first; noting its machine as the recent one in the
    keyring follows, and only the caller's answer waits for that."""
    rmm.pages["/session/9"] = control_page("s9", "Session 9")
    # The dashboard has been judged (against the stored server) already.
    assert rmm.run("main", "return await invoke('get_stored_server_url');") == {"ok": True, "value": rmm.url()}
    keyring = desktop.keyring_pid
    assert keyring
    os.kill(keyring, signal.SIGSTOP)
    try:
        pending = rmm.start("main", f"return await invoke('open_rd_window', {{label: 'rd-9', url: "
                                    f"'{rmm.url('/session/9')}', title: 'Session 9'}});")
        assert rmm.wait_report(lambda r: r.get("ready") == "s9"), signed_in.stderr()
        assert signed_in.wait_window("Session 9")
    finally:
        os.kill(keyring, signal.SIGCONT)
    assert rmm.wait_job(pending, timeout=60) == {"ok": True, "value": None}
