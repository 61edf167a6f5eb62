"""The keyring daemon killed while the application runs. The session bus
starts a fresh daemon on the next call, its login keyring locked, and that
daemon puts the desktop's unlock prompt on screen. The application keeps
answering: a cancelled prompt gives nothing, an unlocked keyring what was
stored before."""

import os
import signal
import time

import pytest

from desktop import PrivateDesktop
from harness import AppRun, screenshot
from rmm_server import control_page

SERVICE = "com.tolvarine.qxrd"
PROMPT_TITLE = "Unlock Login Keyring"
# The answer deadline of a keyring call (3 s), a bus-started daemon, a loaded machine.
ANSWER_S = 10


@pytest.fixture
def activating_desktop():
    """A desktop whose bus starts the keyring daemon and the prompter on demand."""
    with PrivateDesktop(activation=True) as desk:
        yield desk


def answer_prompt(desk, *keys, text=None):
    window = desk.wait_for_window(PROMPT_TITLE, timeout=30)
    assert window is not None, "no unlock prompt appeared"
    desk.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=30)
    if text is not None:
        desk.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=30)
    desk.run(["xdotool", "key", *keys], check=True, timeout=30)


def test_keyring_killed_mid_run(activating_desktop, rmm):
    desk = activating_desktop
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    stored = desk.secret_tool("store", "--label", "test", "service", SERVICE, "account", "server_url",
                              input=rmm.url().encode())
    assert stored.returncode == 0, stored.stderr
    with AppRun(desk) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        assert rmm.run("main", "return await invoke('set_recent_machine', {url: 'https://before.example'});") == \
            {"ok": True, "value": None}

        os.kill(desk.keyring_pid, signal.SIGKILL)
        desk.stop_keyring()  # reaps it; the bus starts the next one

        # The user cancels the prompt: the call settles at once, with nothing
        # read from the keyring (a read that fails reads as nothing).
        job = rmm.start("main", "return await invoke('get_recent_machine');")
        window = desk.wait_for_window(PROMPT_TITLE, timeout=30)
        assert window is not None, f"no unlock prompt appeared; stderr:\n{app.stderr()}"
        screenshot(desk, "keyring-restarted-prompt.png")
        answered = time.monotonic()
        answer_prompt(desk, "Escape")
        report = rmm.wait_job(job, timeout=ANSWER_S)
        assert time.monotonic() - answered < ANSWER_S
        assert report == {"ok": True, "value": None}, report

        # The user unlocks: everything stored before the kill is there.
        job = rmm.start("main", "return await invoke('get_recent_machine');")
        answer_prompt(desk, "Return", text=desk.keyring_password)
        assert rmm.wait_job(job, timeout=ANSWER_S) == {"ok": True, "value": "https://before.example"}
        assert rmm.run("main", "return await invoke('get_stored_server_url');", timeout=ANSWER_S) == \
            {"ok": True, "value": rmm.url()}

        assert app.alive()
        assert "CRITICAL" not in app.stderr(), app.stderr()
