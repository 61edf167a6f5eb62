"""Keys reach pages as a browser reports them (what Chromium says on X11),
so web remote-desktop clients, which map keys by `code`, `key` and
`keyCode`, send the right key to the remote machine: the Super keys as
Meta, AltGr, the keypad's 5 without Num Lock, F13-F24. The same in a
session window that holds the keyboard, in a window that does not, and in
a frame."""

import json
import subprocess

import pytest

from harness import wait_until
from test_keyboard_capture import MAIN_TITLE, key_page, open_session

# X keycodes of a PC keyboard (evdev), sent as such: the key's position,
# which is what the page's `code` names.
SUPER_L, SUPER_R, MENU, KEY_A, KP_5, RIGHT_ALT, F13, F24 = "133", "134", "135", "38", "84", "108", "191", "202"


def reports_from(server, label, after):
    return [r for r in list(server.reports)[after:] if r.get("page") == label and "type" in r]


def keys_of(app, server, label, *xdotool_args, count):
    """Sends the keys and gives the first `count` key events the page
    reported, each as (type, key, code, keyCode, location, meta)."""
    after = len(server.reports)
    app.xdotool(*xdotool_args, check=True)
    assert wait_until(lambda: len(reports_from(server, label, after)) >= count, 30), \
        reports_from(server, label, after)
    return [(r["type"], r["key"], r["code"], r["keyCode"], r["location"], r["meta"])
            for r in reports_from(server, label, after)[:count]]


@pytest.fixture
def layout(desktop):
    """Sets the private display's keyboard layout; US again afterwards."""
    def set_layout(name):
        subprocess.run(["setxkbmap", name], env=desktop.env, check=True, timeout=30)
    yield set_layout
    set_layout("us")


@pytest.mark.parametrize("where", ["session", "foreign"])
def test_keys_arrive_as_a_browser_reports_them(desktop, rmm, foreign, signed_in, layout, where):
    app = signed_in
    app.wait_window(MAIN_TITLE)
    server, label = (rmm, "rd-keys") if where == "session" else (foreign, "rd-other")
    wid = open_session(app, server, rmm, label, "Keys")
    # As a remote client does: the page keeps every key for itself (no
    # context menu on the menu key, no scrolling).
    assert server.run(label, "document.addEventListener('keydown', e => e.preventDefault()); return true;")["ok"]
    app.click(wid)
    if where == "session":
        app.wait_log(f"window {label}: keyboard captured")

    # Meta while held: in the Super key's own press and the keys pressed
    # with it, not in its release.
    cases = [
        (("key", SUPER_L), [("keydown", "Meta", "MetaLeft", 91, 1, True),
                            ("keyup", "Meta", "MetaLeft", 91, 1, False)]),
        (("key", SUPER_R), [("keydown", "Meta", "MetaRight", 92, 2, True),
                            ("keyup", "Meta", "MetaRight", 92, 2, False)]),
        (("keydown", SUPER_L, "key", KEY_A, "keyup", SUPER_L),
         [("keydown", "Meta", "MetaLeft", 91, 1, True),
          ("keydown", "a", "KeyA", 65, 0, True),
          ("keyup", "a", "KeyA", 65, 0, True),
          ("keyup", "Meta", "MetaLeft", 91, 1, False)]),
        # F13-F24, to which the display's keymap gives no F keysym.
        (("key", F13), [("keydown", "F13", "F13", 124, 0, False), ("keyup", "F13", "F13", 124, 0, False)]),
        (("key", F24), [("keydown", "F24", "F24", 135, 0, False), ("keyup", "F24", "F24", 135, 0, False)]),
        # Already as a browser has it: left so.
        (("key", MENU), [("keydown", "ContextMenu", "ContextMenu", 93, 0, False),
                         ("keyup", "ContextMenu", "ContextMenu", 93, 0, False)]),
    ]
    for keys, expected in cases:
        assert keys_of(app, server, label, *keys, count=len(expected)) == expected, keys

    # The keypad's 5 with Num Lock on and off, whichever the display has now.
    first = keys_of(app, server, label, "key", KP_5, count=2)
    digit = [("keydown", "5", "Numpad5", 101, 3, False), ("keyup", "5", "Numpad5", 101, 3, False)]
    clear = [("keydown", "Clear", "Numpad5", 12, 3, False), ("keyup", "Clear", "Numpad5", 12, 3, False)]
    assert first in (digit, clear), first
    keys_of(app, server, label, "key", "Num_Lock", count=2)
    second = keys_of(app, server, label, "key", KP_5, count=2)
    assert second == (clear if first == digit else digit), second
    keys_of(app, server, label, "key", "Num_Lock", count=2)

    # AltGr, the right Alt key of a German layout.
    layout("de")
    assert keys_of(app, server, label, "key", RIGHT_ALT, count=2) == [
        ("keydown", "AltGraph", "AltRight", 225, 2, False), ("keyup", "AltGraph", "AltRight", 225, 2, False)]


def test_a_frame_gets_the_keys_as_a_browser_reports_them(desktop, rmm, foreign, signed_in):
    app = signed_in
    foreign.pages["/keys-frame"] = key_page("in-frame")
    wid = open_session(app, rmm, rmm, "rd-framed", "Framed keys")
    # Another site's frame over the whole session page: the click and the
    # keys are the frame's.
    assert rmm.run("rd-framed", f"""
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(foreign.url('/keys-frame'))};
      frame.style = 'position:fixed;inset:0;width:100vw;height:100vh;border:0';
      document.body.appendChild(frame);
      return true;
    """)["ok"]
    assert foreign.wait_report(lambda r: r.get("loaded") == "in-frame"), app.stderr()
    app.click(wid)
    assert keys_of(app, foreign, "in-frame", "keydown", SUPER_L, "key", KEY_A, "keyup", SUPER_L, count=4) == [
        ("keydown", "Meta", "MetaLeft", 91, 1, True), ("keydown", "a", "KeyA", 65, 0, True),
        ("keyup", "a", "KeyA", 65, 0, True), ("keyup", "Meta", "MetaLeft", 91, 1, False)]
