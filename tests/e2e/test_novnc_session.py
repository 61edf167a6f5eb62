"""A real web VNC client in a session window: Debian's noVNC, served from
the server's own origin, over websockify to a VNC server on a display of
its own (the remote machine). The Super key reaches the remote display as
Super_L, and the clipboard goes both ways without a click: what the user
copied locally is pasted on the remote side, what the remote side copied
lands on the local clipboard (as noVNC's clipboard sync does it)."""

import random
import shutil
import socket
import subprocess
from pathlib import Path

import pytest

from harness import invoke, wait_until
from procs import Started
from rmm_server import CONTROL_JS, REPORT_JS

NOVNC = Path("/usr/share/novnc")
LOCAL_TEXT = "copied on this machine"
REMOTE_TEXT = "copied on the remote machine"

pytestmark = pytest.mark.skipif(
    not (NOVNC / "core" / "rfb.js").exists() or not shutil.which("Xtigervnc") or not shutil.which("websockify")
    or not shutil.which("xev"),
    reason="needs Debian's novnc, websockify, tigervnc-standalone-server and x11-utils")


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_display(rng: random.Random) -> int:
    """A display number whose socket and lock file are not there. Another
    server (one in another root that shares this network's abstract
    sockets, or one that won the race) may still hold it: the caller tries
    again then."""
    return next(n for n in iter(lambda: rng.randrange(150, 900), None)
                if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists())


def start_remote_display(desktop, vnc_port: int, log: Path):
    """Xtigervnc on a free display, serving VNC on `vnc_port`: (number, server)."""
    rng = random.SystemRandom()
    for _ in range(10):
        number = free_display(rng)
        server = Started(["Xtigervnc", f":{number}", "-rfbport", str(vnc_port), "-SecurityTypes", "None",
                          "-localhost", "-geometry", "800x600", "-depth", "24", "-nolisten", "tcp"],
                         desktop.env, log)
        if wait_until(lambda: listening(vnc_port) or not server.running(), 30) and server.running():
            return number, server
        server.stop()
    raise AssertionError(f"no display for the remote machine: {server.log_tail()}")


def listening(port: int) -> bool:
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


@pytest.fixture
def remote(desktop):
    """The remote machine: an Xtigervnc display with a key logger on its
    root window, and websockify in front of its VNC port. Gives (env of
    the remote display, websocket port, the key logger)."""
    vnc_port, ws_port = free_port(), free_port()
    logs = Path(desktop.home) / "logs"
    started = []
    try:
        number, server = start_remote_display(desktop, vnc_port, logs / "xtigervnc.log")
        started.append(server)
        env = dict(desktop.env, DISPLAY=f":{number}")
        proxy = Started(["websockify", str(ws_port), f"127.0.0.1:{vnc_port}"], desktop.env, logs / "websockify.log")
        started.append(proxy)
        assert wait_until(lambda: listening(ws_port), 30), proxy.log_tail()
        # Keys on the remote display, as its programs get them.
        keys = Started(["xev", "-root", "-event", "keyboard"], env, logs / "remote-keys.log")
        started.append(keys)
        yield env, ws_port, keys
    finally:
        for process in reversed(started):
            process.stop()


def novnc_page(ws_port: int) -> str:
    """noVNC's client on the page, connected to the remote machine, with
    the clipboard sync of noVNC's own application: the remote side's
    clipboard is written locally, and the local one pasted on request."""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>Remote machine</title></head>"
            f"<body style='margin:0'><div id='screen' style='width:100vw;height:100vh'></div>"
            f"<script>{REPORT_JS}\n{CONTROL_JS}\ncontrolLoop('vnc');</script>"
            "<script type='module'>\n"
            "import RFB from '/novnc/core/rfb.js';\n"
            f"const rfb = new RFB(document.getElementById('screen'), 'ws://127.0.0.1:{ws_port}/');\n"
            "window.rfb = rfb;\n"
            "rfb.addEventListener('connect', () => report({vnc: 'connected'}));\n"
            "rfb.addEventListener('clipboard', (e) => navigator.clipboard.writeText(e.detail.text).then(\n"
            "  () => report({remote_clipboard: e.detail.text}), (err) => report({remote_clipboard_error: String(err)})));\n"
            "</script></body></html>")


def serve_novnc(server):
    for path in (NOVNC / "core").rglob("*.js"):
        server.files["/novnc/" + str(path.relative_to(NOVNC))] = ("text/javascript", path.read_bytes())
    for path in (NOVNC / "vendor").rglob("*.js"):
        server.files["/novnc/" + str(path.relative_to(NOVNC))] = ("text/javascript", path.read_bytes())


def remote_events(key_logger, keysym):
    """The kinds of key event (KeyPress, KeyRelease) the remote display's
    key logger saw for `keysym`."""
    return {block.strip().split(" ", 1)[0] for block in key_logger.log().split("\n\n") if f", {keysym})" in block}


def xclip(env, *args, text=None):
    return subprocess.run(["xclip", "-selection", "clipboard", *args], env=env, input=text, capture_output=True,
                          text=True, timeout=10)


def test_novnc_sends_super_and_syncs_the_clipboard_both_ways(desktop, rmm, signed_in, remote):
    app = signed_in
    remote_env, ws_port, remote_keys = remote
    serve_novnc(rmm)
    rmm.pages["/remote"] = novnc_page(ws_port)
    reply = invoke(rmm, "main", "open_rd_window", {"label": "rd-vnc", "url": rmm.url("/remote"),
                                                  "title": "Remote machine"})
    assert reply["ok"], reply
    wid = app.wait_window("Remote machine")
    assert rmm.wait_report(lambda r: r.get("vnc") == "connected"), app.stderr()
    # The click gives noVNC's screen the keys, and the window the keyboard.
    app.click(wid)
    app.wait_log("window rd-vnc: keyboard captured")

    app.key("super")
    assert wait_until(lambda: {"KeyPress", "KeyRelease"} <= remote_events(remote_keys, "Super_L"), 30), \
        remote_keys.log_tail(40)

    # Local to remote: the page reads the local clipboard (an X11 program's,
    # UTF8_STRING only) and pastes it on the remote side.
    holder = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=desktop.env)
    try:
        holder.stdin.write(LOCAL_TEXT.encode())
        holder.stdin.close()
        assert wait_until(lambda: xclip(desktop.env, "-o").stdout == LOCAL_TEXT, 10)
        pasted = rmm.run("vnc", "const t = await navigator.clipboard.readText(); rfb.clipboardPasteFrom(t);"
                                " return t;")
        assert pasted == {"ok": True, "value": LOCAL_TEXT}, pasted
        assert wait_until(lambda: xclip(remote_env, "-o").stdout == LOCAL_TEXT, 30)
    finally:
        if holder.poll() is None:
            holder.terminate()
            holder.wait(10)

    # Remote to local: copied on the remote display, written here with no
    # click (the window has the focus).
    remote_holder = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=remote_env)
    try:
        remote_holder.stdin.write(REMOTE_TEXT.encode())
        remote_holder.stdin.close()
        got = rmm.wait_report(lambda r: "remote_clipboard" in r or "remote_clipboard_error" in r)
        assert got == {"remote_clipboard": REMOTE_TEXT}, (got, app.stderr())
        assert wait_until(lambda: xclip(desktop.env, "-o").stdout == REMOTE_TEXT, 10)
    finally:
        if remote_holder.poll() is None:
            remote_holder.terminate()
            remote_holder.wait(10)
