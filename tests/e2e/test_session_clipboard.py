"""The clipboard as a web remote client uses it: the server's page, while
its window has the focus, reads what any desktop program copied (an X11
program that offers only UTF8_STRING and STRING too), writes what the
remote machine copied without a click, and is told "granted" when it asks,
so the client's automatic clipboard sync starts. Other pages and frames are
told "denied", never read, and write only with a click; a clipboard owner
that never answers costs the page a refusal, not its life."""

import json
import subprocess
import sys
import textwrap

import pytest

from harness import wait_until
from rmm_server import control_page
from test_browsing import open_page
from test_keyboard_capture import MAIN_TITLE

X11_TEXT = "copied in an X11 program: Grüße, ½ €"

QUERY = """
const states = {};
for (const name of ['clipboard-read', 'clipboard-write']) {
  try { states[name] = (await navigator.permissions.query({name})).state; }
  catch (e) { states[name] = String(e); }
}
return states;
"""
READ = "return await navigator.clipboard.readText();"


def write(text):
    return f"await navigator.clipboard.writeText({json.dumps(text)}); return true;"


def paste(desktop):
    """The clipboard's text as an X11 program reads it (UTF8_STRING)."""
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=desktop.env, capture_output=True,
                          text=True, timeout=10).stdout


@pytest.fixture
def x11_owner(desktop):
    """X11_TEXT on the clipboard, held by xclip as X11 programs offer text:
    UTF8_STRING and STRING, no MIME type."""
    holder = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=desktop.env)
    try:
        holder.stdin.write(X11_TEXT.encode())
        holder.stdin.close()
        assert wait_until(lambda: paste(desktop) == X11_TEXT, 10)
        targets = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-target", "TARGETS"], env=desktop.env,
                                 capture_output=True, text=True, timeout=10).stdout.split()
        assert "UTF8_STRING" in targets and not any(t.startswith("text/") for t in targets), targets
        yield holder
    finally:
        if holder.poll() is None:
            holder.terminate()
            holder.wait(10)


def focus(app, wid):
    app.activate(wid)
    assert app.wait_active(wid), app.stderr()


def test_the_servers_focused_page_reads_writes_and_is_granted_without_a_click(desktop, rmm, signed_in, x11_owner):
    app = signed_in
    wid = open_page(app, rmm, rmm, "sync", "Session clipboard")
    focus(app, wid)
    assert rmm.run("sync", QUERY) == {"ok": True, "value": {"clipboard-read": "granted",
                                                           "clipboard-write": "granted"}}
    assert rmm.run("sync", READ) == {"ok": True, "value": X11_TEXT}, app.stderr()
    # What the remote machine copied, as a client hands it on: no click.
    assert rmm.run("sync", write("copied on the remote machine"))["ok"], app.stderr()
    assert wait_until(lambda: paste(desktop) == "copied on the remote machine", 10)
    # And read back by the page itself.
    assert rmm.run("sync", READ) == {"ok": True, "value": "copied on the remote machine"}

    # With the focus in another window: no reading or writing, though the
    # permission stands.
    main = app.wait_window(MAIN_TITLE)
    focus(app, main)
    read = rmm.run("sync", READ)
    assert not read["ok"] and "NotAllowedError" in read["error"], read
    wrote = rmm.run("sync", write("while away"))
    assert not wrote["ok"] and "NotAllowedError" in wrote["error"], wrote
    assert paste(desktop) == "copied on the remote machine"
    assert rmm.run("sync", QUERY)["value"] == {"clipboard-read": "granted", "clipboard-write": "granted"}


def test_the_servers_page_reads_text_in_each_format_programs_offer(desktop, rmm, signed_in):
    app = signed_in
    wid = open_page(app, rmm, rmm, "formats", "Formats")
    focus(app, wid)
    # (the one format the owner offers, its bytes, the text the page reads)
    owners = [
        ("UTF8_STRING", "Grüße, ½ €".encode(), "Grüße, ½ €"),
        ("STRING", "Grüße, ½".encode("latin-1"), "Grüße, ½"),
        ("TEXT", b"plain old TEXT", "plain old TEXT"),
        ("COMPOUND_TEXT", b"compound", "compound"),
        ("text/plain;charset=utf-8", "Grüße, €".encode(), "Grüße, €"),
        ("text/plain", b"only text/plain", "only text/plain"),
    ]
    for target, data, text in owners:
        holder = subprocess.Popen(["xclip", "-selection", "clipboard", "-target", target, "-quiet"],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=desktop.env)
        try:
            holder.stdin.write(data)
            holder.stdin.close()
            offered = lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o", "-target", "TARGETS"],
                                             env=desktop.env, capture_output=True, text=True,
                                             timeout=10).stdout.split()
            assert wait_until(lambda: target in offered(), 10), offered()
            assert rmm.run("formats", READ) == {"ok": True, "value": text}, (target, app.stderr())
        finally:
            holder.terminate()
            holder.wait(10)


def test_other_pages_and_frames_are_denied(desktop, rmm, foreign, signed_in, x11_owner):
    app = signed_in
    # Another site's page, focused.
    wid = open_page(app, rmm, foreign, "elsewhere", "Elsewhere")
    focus(app, wid)
    assert foreign.run("elsewhere", QUERY)["value"] == {"clipboard-read": "denied", "clipboard-write": "denied"}
    read = foreign.run("elsewhere", READ)
    assert not read["ok"] and "NotAllowedError" in read["error"], read
    wrote = foreign.run("elsewhere", write("from elsewhere"))
    assert not wrote["ok"] and "NotAllowedError" in wrote["error"], wrote

    # A frame of another site inside the server's focused page.
    foreign.pages["/framed"] = control_page("framed", "Framed")
    server = open_page(app, rmm, rmm, "host", "Host")
    assert rmm.run("host", f"""
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(foreign.url('/framed'))};
      document.body.appendChild(frame);
      return true;
    """)["ok"]
    assert foreign.wait_report(lambda r: r.get("ready") == "framed"), app.stderr()
    focus(app, server)
    assert foreign.run("framed", QUERY)["value"] == {"clipboard-read": "denied", "clipboard-write": "denied"}
    read = foreign.run("framed", READ)
    assert not read["ok"] and "NotAllowedError" in read["error"], read
    wrote = foreign.run("framed", write("from a frame"))
    assert not wrote["ok"] and "NotAllowedError" in wrote["error"], wrote
    # The server's page itself still is granted.
    assert rmm.run("host", QUERY)["value"] == {"clipboard-read": "granted", "clipboard-write": "granted"}
    assert paste(desktop) == X11_TEXT


# An X11 client that takes the clipboard and never answers a request for
# it: prints "owned" once it holds the selection, then sleeps.
SILENT_OWNER = textwrap.dedent("""
    import ctypes, sys, time
    x = ctypes.cdll.LoadLibrary('libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint] + \\
        [ctypes.c_ulong] * 2
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    d = x.XOpenDisplay(None)
    w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
    clipboard = x.XInternAtom(d, b'CLIPBOARD', 0)
    x.XSetSelectionOwner(d, clipboard, w, 0)
    assert x.XGetSelectionOwner(d, clipboard) == w
    print('owned', flush=True)
    time.sleep(600)
""")


def test_a_clipboard_owner_that_never_answers_does_not_hold_the_page(desktop, rmm, signed_in):
    app = signed_in
    wid = open_page(app, rmm, rmm, "stuck", "Stuck clipboard")
    focus(app, wid)
    owner = subprocess.Popen([sys.executable, "-c", SILENT_OWNER], stdout=subprocess.PIPE, text=True,
                             env=desktop.env)
    try:
        assert owner.stdout.readline().strip() == "owned"
        reading = rmm.start("stuck", READ)
        # The page goes on meanwhile...
        assert rmm.run("stuck", "return 6 * 7;") == {"ok": True, "value": 42}
        # ...and the read ends refused, not never.
        read = rmm.wait_job(reading)
        assert not read["ok"] and "did not answer" in read["error"], read
    finally:
        owner.kill()
        owner.wait(10)
