"""The Secret Service credential store and the SettingsStore on it, against a
real gnome-keyring in a private session. secret-tool and gdbus serve as the
second client that checks what is really stored."""

import os
import re
import signal
import time

import pytest

from conftest import SERVICE
from desktop import PrivateDesktop

SERVER_URL = "server_url"
RECENT = "recent_machine_url"
ACCESS = "Couldn't access platform secure storage: "
FAILURE = "Platform secure storage failure: "
LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login"


def stored_items(session, account):
    """Every item for (SERVICE, account) as secret-tool sees it: [{'label', 'secret'}]."""
    result = session.secret_tool("search", "--all", "service", SERVICE, "account", account)
    items = []
    for line in result.stdout.decode("utf-8", "surrogateescape").splitlines():
        if line.startswith("[/"):
            items.append({})
        elif " = " in line and items:
            name, value = line.split(" = ", 1)
            items[-1][name] = value
    return items


def search_paths(session, account):
    """(unlocked, locked) item paths for (SERVICE, account), straight from the service."""
    result = session.gdbus_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.freedesktop.Secret.Service.SearchItems",
                                f"{{'service': '{SERVICE}', 'account': '{account}'}}")
    assert result.returncode == 0, result.stderr
    unlocked, locked = result.stdout.split("], ")
    paths = lambda text: re.findall(r"'(/[^']+)'", text)  # noqa: E731
    return paths(unlocked), paths(locked)


def lookup(session, account):
    result = session.secret_tool("lookup", "service", SERVICE, "account", account)
    return result.stdout if result.returncode == 0 else None


def test_values_round_trip_byte_exact_and_secret_tool_sees_them(keyring_session, probe):
    cases = [
        "https://rmm.example.com",
        " leading space and trailing space ",
        "https://rmm.example.com/",
        "///",
        "https://bücher.example/straße?q=日本語&x=✓",
        "",
        "x" * 100_000,
    ]
    for value in cases:
        written = probe.run(keyring_session, "write", SERVER_URL, input=value)
        assert written["ok"], (value[:40], written)
        assert probe.run(keyring_session, "read", SERVER_URL)["value"] == value, value[:40]
        # A second client reads exactly the bytes, no terminator, no prefix.
        assert lookup(keyring_session, SERVER_URL) == value.encode(), value[:40]
    assert len(stored_items(keyring_session, SERVER_URL)) == 1


def test_never_written_key_reads_as_nothing(keyring_session, probe):
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] is None
    got = probe.run(keyring_session, "get", SERVER_URL)
    assert (got["kind"], got["text"]) == ("NoEntry", "No matching entry found in secure storage")


def test_second_write_leaves_one_item_with_second_value(keyring_session, probe):
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://first.example")["ok"]
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://second.example")["ok"]
    items = stored_items(keyring_session, SERVER_URL)
    assert [item["secret"] for item in items] == ["https://second.example"]
    assert items[0]["label"] == "QX Remote Desktop: server_url"


def test_write_leaves_one_item_when_another_client_made_several(keyring_session, probe):
    # Same service and account, told apart by extra attributes only.
    for extra, value in [("1", "one"), ("2", "two"), ("3", "three")]:
        stored = keyring_session.secret_tool("store", "--label=other tool", "service", SERVICE,
                                             "account", SERVER_URL, "extra", extra, input=value)
        assert stored.returncode == 0, stored.stderr
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] in {"one", "two", "three"}

    assert probe.run(keyring_session, "write", SERVER_URL, input="mine")["ok"]
    assert [item["secret"] for item in stored_items(keyring_session, SERVER_URL)] == ["mine"]
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] == "mine"


def test_writing_one_key_leaves_the_other(keyring_session, probe):
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://server.example")["ok"]
    assert probe.run(keyring_session, "write", RECENT, input="https://server.example/rd/1")["ok"]
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://other.example")["ok"]
    assert probe.run(keyring_session, "read", RECENT)["value"] == "https://server.example/rd/1"
    assert probe.run(keyring_session, "remove", SERVER_URL)["ok"]
    assert probe.run(keyring_session, "read", RECENT)["value"] == "https://server.example/rd/1"


def test_secret_that_is_not_utf8_reads_as_nothing_and_a_write_replaces_it(keyring_session, probe):
    planted = keyring_session.secret_tool("store", "--label=planted", "service", SERVICE,
                                          "account", SERVER_URL, input=b"https://x\xff\xfe.example")
    assert planted.returncode == 0, planted.stderr

    got = probe.run(keyring_session, "get", SERVER_URL)
    assert (got["kind"], got["text"]) == ("BadEncoding", "Data is not UTF-8 encoded")
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] is None

    assert probe.run(keyring_session, "write", SERVER_URL, input="https://fixed.example")["ok"]
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] == "https://fixed.example"
    assert [item["secret"] for item in stored_items(keyring_session, SERVER_URL)] == ["https://fixed.example"]


def test_remove_deletes_every_item_and_succeeds_when_absent(keyring_session, probe):
    assert probe.run(keyring_session, "remove", SERVER_URL)["ok"]  # nothing stored

    assert probe.run(keyring_session, "write", SERVER_URL, input="https://server.example")["ok"]
    keyring_session.secret_tool("store", "--label=dup", "service", SERVICE, "account", SERVER_URL,
                                "extra", "1", input="dup")
    assert probe.run(keyring_session, "remove", SERVER_URL)["ok"]
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] is None
    assert stored_items(keyring_session, SERVER_URL) == []
    got = probe.run(keyring_session, "delete", SERVER_URL)
    assert got["kind"] == "NoEntry"


def test_values_cross_between_secret_tool_and_the_application(keyring_session, probe):
    stored = keyring_session.secret_tool("store", "--label=by hand", "service", SERVICE, "account", RECENT,
                                         input="https://rmm.example/rd/42 ü")
    assert stored.returncode == 0, stored.stderr
    assert probe.run(keyring_session, "read", RECENT)["value"] == "https://rmm.example/rd/42 ü"

    assert probe.run(keyring_session, "write", SERVER_URL, input="https://from-app.example")["ok"]
    assert lookup(keyring_session, SERVER_URL) == b"https://from-app.example"

    cleared = keyring_session.secret_tool("clear", "service", SERVICE, "account", SERVER_URL)
    assert cleared.returncode == 0
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] is None


def test_keyring_stopped_mid_test(keyring_session, probe):
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://kept.example")["ok"]
    keyring_session.stop_keyring()

    read = probe.run(keyring_session, "read", SERVER_URL)
    assert read["value"] is None
    print("read with no Secret Service took", read["elapsed_ms"], "ms")
    got = probe.run(keyring_session, "get", SERVER_URL)
    assert got["kind"] == "NoStorageAccess" and got["text"].startswith(ACCESS), got
    written = probe.run(keyring_session, "write", SERVER_URL, input="https://lost.example")
    assert not written["ok"] and written["text"].startswith(ACCESS), written
    assert len(written["text"]) > len(ACCESS)  # the platform's detail follows
    assert probe.run(keyring_session, "remove", SERVER_URL)["ok"]

    # Nothing stale is kept: once the daemon is back, the stored value is.
    keyring_session.start_keyring()
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] == "https://kept.example"


def test_keyring_that_does_not_answer(keyring_session, probe):
    """A frozen daemon: the calls give up on their own instead of waiting for it."""
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://kept.example")["ok"]
    pid = keyring_session.keyring_pid
    os.kill(pid, signal.SIGSTOP)
    try:
        options = ("--answer-timeout-ms", "1000")
        read = probe.run(keyring_session, "read", SERVER_URL, options=options)
        assert read["value"] is None
        print("read from a frozen daemon gave up after", read["elapsed_ms"], "ms")
        written = probe.run(keyring_session, "write", SERVER_URL, input="x", options=options)
        assert written == {"ok": False, "text": ACCESS + "Timeout was reached",
                           "elapsed_ms": written["elapsed_ms"], "elapsed_us": written["elapsed_us"]}
    finally:
        os.kill(pid, signal.SIGCONT)
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] == "https://kept.example"


# Under LeakSanitizer (asan preset) the probe leaks 8-byte blocks from GDBus's
# proxy set-up after the daemon restarts: most likely the weak references of
# the old proxy's signal subscriptions, whose clean-up GDBus queues on the
# thread-default context of the operation that made the proxy, a context
# nobody iterates again. Open until the store releases that proxy on its
# home context.
@pytest.mark.xfail(os.environ.get("QX_SANITIZED") == "1", strict=False,
                   reason="leak of GDBus signal-subscription data after a daemon restart")
def test_one_store_across_daemon_restarts_and_a_freeze(keyring_session, probe):
    """A store that lives as long as the application keeps its connection
    between calls: each call must still see what the service holds now, find
    a daemon that went away, came back or stopped answering, and recover."""
    op = probe.session(keyring_session, options=("--answer-timeout-ms", "1000"))
    try:
        assert op("write", SERVER_URL, "https://one.example")["ok"]
        assert op("read", SERVER_URL)["value"] == "https://one.example"
        # Changed by another client between two calls.
        keyring_session.secret_tool("clear", "service", SERVICE, "account", SERVER_URL)
        keyring_session.secret_tool("store", "--label=other", "service", SERVICE, "account", SERVER_URL,
                                    input="https://two.example")
        assert op("read", SERVER_URL)["value"] == "https://two.example"

        # Restarted between two calls: the next call reconnects.
        keyring_session.stop_keyring()
        keyring_session.start_keyring()
        assert op("read", SERVER_URL)["value"] == "https://two.example"
        assert op("write", RECENT, "https://three.example")["ok"]
        assert lookup(keyring_session, RECENT) == b"https://three.example"
        keyring_session.stop_keyring()
        keyring_session.start_keyring()
        assert op("write", SERVER_URL, "https://four.example")["ok"]
        assert lookup(keyring_session, SERVER_URL) == b"https://four.example"

        # Gone: every kind of call says so; back: all is as stored.
        keyring_session.stop_keyring()
        assert op("read", SERVER_URL)["value"] is None
        got = op("get", SERVER_URL)
        assert got["kind"] == "NoStorageAccess" and got["text"].startswith(ACCESS), got
        written = op("write", SERVER_URL, "https://lost.example")
        assert not written["ok"] and written["text"].startswith(ACCESS), written
        keyring_session.start_keyring()
        assert op("read", SERVER_URL)["value"] == "https://four.example"

        # Frozen: the call gives up after its timeout instead of waiting.
        pid = keyring_session.keyring_pid
        os.kill(pid, signal.SIGSTOP)
        try:
            written = op("write", SERVER_URL, "x")
            assert written == {"ok": False, "text": ACCESS + "Timeout was reached",
                               "elapsed_ms": written["elapsed_ms"], "elapsed_us": written["elapsed_us"]}
        finally:
            os.kill(pid, signal.SIGCONT)
        assert op("read", SERVER_URL)["value"] == "https://four.example"
        assert op("remove", RECENT)["ok"]
        assert lookup(keyring_session, RECENT) is None
    finally:
        op.close()


def test_no_session_bus(keyring_session, probe, tmp_path):
    env = dict(keyring_session.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={tmp_path}/no-bus")
    read = probe.run(keyring_session, "read", SERVER_URL, env=env)
    assert read["value"] is None
    written = probe.run(keyring_session, "write", SERVER_URL, input="x", env=env)
    assert not written["ok"] and written["text"].startswith(ACCESS), written
    assert probe.run(keyring_session, "remove", SERVER_URL, env=env)["ok"]


def lock_login_collection(session):
    locked = session.gdbus_call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.freedesktop.Secret.Service.Lock", f"['{LOGIN_COLLECTION}']")
    assert locked.returncode == 0, locked.stderr
    assert search_paths(session, SERVER_URL)[0] == []  # nothing unlocked any more


@pytest.fixture
def desktop_with_prompter():
    """A desktop whose bus starts the desktop's own unlock prompt on demand."""
    with PrivateDesktop(activation=True) as desk:
        yield desk


def dismiss_unlock_prompt(session):
    window = session.wait_for_window("Unlock Login Keyring", timeout=60)
    assert window is not None, "no unlock prompt appeared"
    session.run(["xdotool", "windowactivate", "--sync", window, "key", "Escape"], check=True, timeout=30)


def test_locked_collection_with_dismissed_unlock_prompt(desktop_with_prompter, probe):
    desk = desktop_with_prompter
    assert probe.run(desk, "write", SERVER_URL, input="https://before-lock.example")["ok"]
    lock_login_collection(desk)

    writer = probe.start(desk, "write", SERVER_URL, input="https://while-locked.example")
    dismiss_unlock_prompt(desk)
    written = probe.finish(writer)
    assert not written["ok"], written
    assert written["text"].startswith((FAILURE, ACCESS)), written

    reader = probe.start(desk, "read", SERVER_URL)
    dismiss_unlock_prompt(desk)
    assert probe.finish(reader)["value"] is None

    # Still exactly the one item, still holding the value from before.
    unlocked, locked = search_paths(desk, SERVER_URL)
    assert unlocked == [] and len(locked) == 1
    desk.stop_keyring()
    desk.start_keyring()  # unlocks the login keyring with its password again
    assert [item["secret"] for item in stored_items(desk, SERVER_URL)] == ["https://before-lock.example"]


def test_unlock_prompt_answered_after_the_answer_timeout(desktop_with_prompter, probe):
    """Time the user spends at the unlock prompt does not count against the
    service's answer timeout: the write goes through once they unlock."""
    desk = desktop_with_prompter
    assert probe.run(desk, "write", SERVER_URL, input="https://before-lock.example")["ok"]
    lock_login_collection(desk)

    writer = probe.start(desk, "write", SERVER_URL, input="https://after-unlock.example",
                         options=("--answer-timeout-ms", "200"))
    window = desk.wait_for_window("Unlock Login Keyring", timeout=60)
    assert window is not None, "no unlock prompt appeared"
    time.sleep(1.0)  # a user who takes several answer timeouts to type
    desk.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=30)
    desk.run(["xdotool", "type", "--delay", "20", desk.keyring_password], check=True, timeout=30)
    desk.run(["xdotool", "key", "Return"], check=True, timeout=30)
    assert probe.finish(writer)["ok"]

    assert [item["secret"] for item in stored_items(desk, SERVER_URL)] == ["https://after-unlock.example"]


def test_locked_collection_with_nothing_to_prompt(keyring_session, probe):
    """No prompter on the bus: the service refuses the unlock at once."""
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://before-lock.example")["ok"]
    lock_login_collection(keyring_session)

    written = probe.run(keyring_session, "write", SERVER_URL, input="https://while-locked.example")
    assert not written["ok"] and written["text"].startswith((FAILURE, ACCESS)), written
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] is None
    got = probe.run(keyring_session, "get", SERVER_URL)
    assert got["kind"] == "PlatformFailure" and got["text"].startswith(FAILURE), got
    written = probe.run(keyring_session, "write", RECENT, input="https://new-item.example")
    assert not written["ok"] and written["text"].startswith((FAILURE, ACCESS)), written
    assert search_paths(keyring_session, RECENT) == ([], [])


def test_concurrent_reads_and_writes_of_both_keys(keyring_session, probe):
    # Start from duplicates another client left, so that the writers also
    # race to clean them up.
    for key in (SERVER_URL, RECENT):
        for extra in ("1", "2", "3"):
            keyring_session.secret_tool("store", "--label=dup", "service", SERVICE, "account", key,
                                        "extra", extra, input="https://dup.example")
    result = probe.run(keyring_session, "stress", "6", "8")
    assert result["write_failures"] == []
    assert result["bad_reads"] == []
    for key in (SERVER_URL, RECENT):
        items = stored_items(keyring_session, key)
        assert len(items) == 1, (key, items)
        assert items[0]["secret"] in result["written"][key]
        assert search_paths(keyring_session, key)[1] == []


def kill_keyring(session):
    """SIGKILL, as a crash would; the bus starts a new daemon on the next call,
    with the login keyring locked (nobody gives it the password)."""
    os.kill(session.keyring_pid, signal.SIGKILL)
    session.stop_keyring()  # reaps it and waits until its bus name is free


def test_keyring_killed_and_restarted_by_the_bus(desktop_with_prompter, probe):
    """The restarted daemon puts an unlock prompt on screen. A prompt that
    nobody answers ends its call at the prompt time-out (and goes away); a
    call whose prompt would only wait behind another one gives up after the
    answer time-out; a user who unlocks gets what was stored."""
    desk = desktop_with_prompter
    assert probe.run(desk, "write", SERVER_URL, input="https://before-kill.example")["ok"]
    kill_keyring(desk)
    answer_ms, prompt_ms = 1000, 4000
    options = ("--answer-timeout-ms", str(answer_ms), "--prompt-timeout-ms", str(prompt_ms))
    # Start-up of the new daemon and the prompter, a loaded machine.
    slack_ms = 4000

    read = probe.run(desk, "read", SERVER_URL, options=options)
    assert read["value"] is None
    assert read["elapsed_ms"] < answer_ms + prompt_ms + slack_ms, read
    assert wait_gone(desk, "Unlock Login Keyring"), "the unanswered prompt stayed on screen"

    written = probe.run(desk, "write", SERVER_URL, input="https://unseen.example", options=options)
    assert (written["ok"], written["text"]) == (False, FAILURE + "the unlock prompt was not answered"), written
    assert written["elapsed_ms"] < answer_ms + prompt_ms + slack_ms, written

    # One call's prompt is up; the second call's prompt could only queue behind it.
    first, second = probe.parallel(desk, [
        {"command": "read", "target": SERVER_URL},
        {"command": "write", "target": RECENT, "input": "https://queued.example", "after_ms": 1500},
    ], options=options)
    assert first["value"] is None and first["elapsed_ms"] >= prompt_ms, first
    assert not second["ok"] and second["text"].startswith((FAILURE, ACCESS)), second
    assert second["elapsed_ms"] < answer_ms + slack_ms, second

    # The user unlocks: all is as it was before the kill.
    reader = probe.start(desk, "read", SERVER_URL, options=options)
    window = desk.wait_for_window("Unlock Login Keyring", timeout=60)
    assert window is not None, "no unlock prompt appeared"
    desk.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=30)
    desk.run(["xdotool", "type", "--delay", "20", desk.keyring_password], check=True, timeout=30)
    desk.run(["xdotool", "key", "Return"], check=True, timeout=30)
    assert probe.finish(reader)["value"] == "https://before-kill.example"
    assert lookup(desk, RECENT) is None


def wait_gone(session, title, timeout=10.0):
    deadline = time.monotonic() + timeout
    while session.find_window(title) is not None:
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def test_ui_thread_never_waits_for_another_writer(keyring_session, probe):
    """A write of the same entry is under way on a worker thread and the
    daemon does not answer: a write from the UI thread fails at once instead
    of waiting its turn; the worker gives up at its own time-out."""
    assert probe.run(keyring_session, "write", SERVER_URL, input="https://kept.example")["ok"]
    pid = keyring_session.keyring_pid
    os.kill(pid, signal.SIGSTOP)
    try:
        worker, ui = probe.parallel(keyring_session, [
            {"command": "write", "target": SERVER_URL, "input": "https://worker.example"},
            {"command": "write", "target": SERVER_URL, "input": "https://ui.example", "after_ms": 300, "ui": True},
        ], options=("--answer-timeout-ms", "2000"))
    finally:
        os.kill(pid, signal.SIGCONT)
    assert ui == {"ok": False, "text": ACCESS + "another write of this entry is in progress",
                  "elapsed_ms": ui["elapsed_ms"], "elapsed_us": ui["elapsed_us"]}
    assert ui["elapsed_ms"] < 1000, ui
    assert worker == {"ok": False, "text": ACCESS + "Timeout was reached", "elapsed_ms": worker["elapsed_ms"],
                      "elapsed_us": worker["elapsed_us"]}
    assert probe.run(keyring_session, "read", SERVER_URL)["value"] == "https://kept.example"
