"""A window shows that its page is loading, and a server that takes the
connection but never answers gets the application's own page instead of a
blank window."""

import socket
import subprocess
import threading

import pytest

from harness import AppRun, invoke, screenshot, store, wait_until
from procs import wait_for
from rmm_server import RmmServer, probe_page

MAIN_TITLE = "Tolvarine Remote Desktop"
# How long the application gives a silent server; the waits below allow for
# the start and the page's own load on top.
NO_ANSWER_S = 30
MARGIN_S = 30
THEME = "Adwaita"


class SilentServer:
    """A loopback port that takes connections (the kernel completes the
    handshake) and never reads or answers: a half-up VPN or a hung proxy.
    close() frees the port for a real server."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def not_answering_line(label: str, address: str) -> str:
    return f"window {label} cannot show {address}: 127.0.0.1 is not answering"


def press_until(app, key, arrived, attempts=5, wait=4.0):
    """Presses `key` until `arrived()` holds: the first press may come while
    the window is still busy with its page."""
    for _ in range(attempts):
        app.key(key)
        if wait_until(arrived, timeout=wait):
            return True
    return False


def window_rows(app, wid: str, first: int, count: int) -> list[list[tuple[int, int, int]]]:
    """Rows `first` .. `first + count - 1` of the window's pixels (negative:
    from the bottom)."""
    width = app.geometry(wid)["width"]
    raw = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"], env=app.env, capture_output=True,
                         check=True, timeout=60).stdout
    height = len(raw) // (3 * width)
    rows = []
    for y in range(first % height, first % height + count):
        line = raw[y * width * 3:(y + 1) * width * 3]
        rows.append([tuple(line[i:i + 3]) for i in range(0, len(line), 3)])
    return rows


# The background of the application's own failure page on a light desktop
# (the private desktop's GTK theme is Adwaita).
OWN_PAGE = (0xF6, 0xF8, 0xFA)


def shows_own_page(app, wid) -> bool:
    middle = app.geometry(wid)["height"] // 2
    return OWN_PAGE in window_rows(app, wid, middle, 1)[0]


def gtk_complaints(app) -> list[str]:
    return [line for line in app.stderr().splitlines() if "Gtk-WARNING" in line or "Gtk-CRITICAL" in line]


def test_main_window_at_start_gives_up_on_a_silent_server(desktop):
    with SilentServer() as silent:
        address = silent.url("/dashboard")
        store(desktop, "server_url", silent.url())
        with AppRun(desktop) as app:
            wid = app.wait_window(MAIN_TITLE)
            wait_for(lambda: not_answering_line("main", address) in app.stderr(), NO_ANSWER_S + MARGIN_S,
                     "the not-answering page in the main window")
            app.activate(wid)
            assert wait_until(lambda: shows_own_page(app, wid), 30), app.stderr()
            screenshot(desktop, "not-answering-main.png")
            # The page reaches the window's bottom edge: no line of an empty
            # download strip there.
            assert set(window_rows(app, wid, -1, 1)[0]) == {OWN_PAGE}
            silent.close()
            with RmmServer(port=silent.port) as rmm:
                rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
                # "Try again" has the focus.
                assert press_until(app, "Return", lambda: rmm.count("/dashboard") >= 1), app.stderr()
                assert rmm.wait_report(lambda r: r.get("arrived") == address), app.stderr()
            assert gtk_complaints(app) == []


def test_a_session_window_gives_up_on_a_silent_server(desktop, rmm, signed_in):
    app = signed_in
    with SilentServer() as silent:
        address = silent.url("/session/7")
        reply = invoke(rmm, "main", "open_rd_window", {"label": "rd-7", "url": address, "title": "Machine 7"})
        assert reply["ok"], reply
        wid = app.wait_window("Machine 7")
        wait_for(lambda: not_answering_line("rd-7", address) in app.stderr(), NO_ANSWER_S + MARGIN_S,
                 "the not-answering page in the session window")
        app.activate(wid)
        assert wait_until(lambda: shows_own_page(app, wid), 30), app.stderr()
        screenshot(desktop, "not-answering-session.png")
        silent.close()
        with RmmServer(port=silent.port) as machine:
            machine.pages["/session/7"] = probe_page("report({arrived: location.href});", "Machine 7")
            assert press_until(app, "Return", lambda: machine.count("/session/7") >= 1), app.stderr()
            assert machine.wait_report(lambda r: r.get("arrived") == address), app.stderr()
    # The main window kept its page.
    assert rmm.run("main", "return location.pathname;") == {"ok": True, "value": "/dashboard"}


# ---- the loading bar -----------------------------------------------------------

def accent_colour(desktop) -> tuple[int, int, int]:
    """The theme's colour for selected items, as GTK gives it to a window."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
              "ok, c = Gtk.Window().get_style_context().lookup_color('theme_selected_bg_color'); "
              "print(ok, round(c.red * 255), round(c.green * 255), round(c.blue * 255))")
    out = subprocess.run(["/usr/bin/python3", "-c", script], env={**desktop.env, "GTK_THEME": THEME},
                         capture_output=True, text=True, check=True, timeout=60).stdout.split()
    assert out[0] == "True", out
    return tuple(int(v) for v in out[1:4])


def near(pixel, colour, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def bar_pixels(app, wid, accent) -> int:
    """Pixels of the accent colour along the window's top edge."""
    return sum(1 for row in window_rows(app, wid, 0, 3) for px in row if near(px, accent))


def test_a_slow_page_loads_with_a_bar_along_the_top_meanwhile(desktop, rmm):
    """The server answers only once the test has looked at the window; the
    page then loads as usual, and the bar goes."""
    looked = threading.Event()

    def slow_dashboard(handler):
        looked.wait(60)
        body = probe_page("report({arrived: location.href});", "RMM dashboard").encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)

    rmm.handlers["/dashboard"] = slow_dashboard
    store(desktop, "server_url", rmm.url())
    accent = accent_colour(desktop)
    with AppRun(desktop, extra_env={"GTK_THEME": THEME}) as app:
        try:
            wid = app.wait_window(MAIN_TITLE)
            assert rmm.wait_request("/dashboard"), app.stderr()
            assert wait_until(lambda: bar_pixels(app, wid, accent) > 0, 30), "no loading bar along the top"
            screenshot(desktop, "loading-bar.png")
        finally:
            looked.set()
        assert rmm.wait_report(lambda r: "arrived" in r), app.stderr()
        assert wait_until(lambda: bar_pixels(app, wid, accent) == 0, 30), "the loading bar stayed"
        # Nothing but the page along the bottom edge either (the empty
        # download strip draws nothing).
        bottom = window_rows(app, wid, -1, 1)[0]
        assert set(bottom) == {(255, 255, 255)}, sorted(set(bottom))[:5]
        screenshot(desktop, "loaded-after-wait.png")
        assert not_answering_line("main", rmm.url("/dashboard")) not in app.stderr()
        assert gtk_complaints(app) == []
