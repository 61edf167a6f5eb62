"""Ways forward when a window cannot show its page: a server that does not
answer, a certificate that cannot be verified, a web process that crashed or
hangs, a server that asks for a password."""

import base64
import json
import os
import signal
import socket
import subprocess
from pathlib import Path

import pytest

from harness import AppRun, lookup, screenshot, store, wait_until
from rmm_server import RmmServer, control_page, probe_page
from test_tray import TrayMenu

MAIN_TITLE = "Tolvarine Remote Desktop"
# The titles of the application's own pages: each failure names itself.
CONNECT_PAGE = "Tolvarine Remote Desktop"
UNREACHABLE = "Cannot open the page"
CERTIFICATE = "Certificate not trusted"
CRASHED = "This page stopped working"


def closed_port() -> int:
    """A loopback port that nothing listens on (until a test opens it)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def round_trip(desktop, app):
    """Returns once the application's main loop has handled what reached it
    over the session bus before: an action it answers on that loop ("Show
    login window", which only raises the window that is there)."""
    shown = app.logged("menu item show_login_launch: handled")
    result = desktop.run(["gapplication", "action", "com.tolvarine.qxrd", "show-login"], capture_output=True,
                         text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    app.wait_log("menu item show_login_launch: handled", shown + 1)


def focus_main(app) -> str:
    wid = app.wait_window(MAIN_TITLE)
    app.xdotool("windowactivate", "--sync", wid)
    return wid


def press_until(app, keys, arrived, attempts=5, wait=4.0):
    """Presses `keys` until `arrived()` holds: the window may still be busy
    with the page when the first key comes."""
    for _ in range(attempts):
        for key in keys:
            app.key(key)
        if wait_until(arrived, timeout=wait):
            return True
    return False


def certificate_on_show(app, times: int = 1):
    """Waits until the certificate page has been on show `times` times:
    loaded, with the focus on "Try again", so that a key reaches it."""
    app.wait_log("its certificate cannot be verified", times)


@pytest.fixture
def certificates(tmp_path):
    """Makes self-signed certificates for 127.0.0.1: call with a name, get
    (certificate file, key file)."""
    def make(name: str):
        cert, key = tmp_path / f"{name}.pem", tmp_path / f"{name}.key"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", f"/CN=127.0.0.1/O=Stand-in RMM {name}", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True, timeout=60)
        return str(cert), str(key)
    return make


# ---- a server that does not answer ------------------------------------------------

def test_unreachable_server_try_again_once_it_answers(desktop):
    port = closed_port()
    store(desktop, "server_url", f"http://127.0.0.1:{port}")
    with AppRun(desktop) as app:
        focus_main(app)
        app.wait_page("main", UNREACHABLE)  # the jump failed
        screenshot(desktop, "load-failure-page.png")
        # "Try again" has the focus: Enter asks at once, whatever the page's
        # own schedule; the server is still away, so the page comes back.
        assert press_until(app, ["Return"], lambda: app.logged("window main: the page asks to retry")), \
            app.stderr()
        app.wait_page("main", UNREACHABLE, 2)
        with RmmServer(port=port) as rmm:
            rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
            # Enter again, or the page's own next try: the dashboard either way.
            assert press_until(app, ["Return"], lambda: rmm.count("/dashboard") >= 1), app.stderr()
            assert rmm.wait_report(lambda r: "arrived" in r)
        assert app.alive()


# Tries until the server goes away, then reloads: the page's part in
# "the server stopped while its windows showed its pages".
RELOAD_WHEN_GONE = """
    (async () => {
      for (;;) {
        try { await fetch('/still-there?' + Math.random()); } catch (e) { location.reload(); return; }
        await new Promise(r => setTimeout(r, 200));
      }
    })();
    return 1;"""


def test_windows_on_failure_pages_come_back_by_themselves(desktop):
    port = closed_port()

    def serve(server):
        server.pages["/dashboard"] = control_page("main", "RMM dashboard")
        server.pages["/session/7"] = control_page("rd-7", "Machine 7")

    store(desktop, "server_url", f"http://127.0.0.1:{port}")
    first = RmmServer(port=port)
    serve(first)
    with first:
        with AppRun(desktop) as app:
            assert first.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
            opened = first.run("main", f"return await invoke('open_rd_window', {{label: 'rd-7', "
                                       f"url: '{first.url('/session/7')}', title: 'Machine 7'}});")
            assert opened["ok"], opened
            assert first.wait_report(lambda r: r.get("ready") == "rd-7"), app.stderr()
            for channel in ("main", "rd-7"):
                assert first.run(channel, RELOAD_WHEN_GONE) == {"ok": True, "value": 1}
            first.__exit__(None, None, None)
            app.wait_page("main", UNREACHABLE)
            app.wait_page("rd-7", UNREACHABLE)
            screenshot(desktop, "trying-again.png")
            # Back on the same port: both windows come back with no key pressed.
            with RmmServer(port=port) as again:
                serve(again)
                for channel in ("main", "rd-7"):
                    assert again.wait_report(lambda r, c=channel: r.get("ready") == c, timeout=90), app.stderr()
            assert app.alive()


@pytest.fixture
def network(desktop):
    """The desktop's say on the network, through a stand-in portal: call
    with True or False. Windows see it with GTK_USE_PORTAL=1."""
    portal = desktop.popen(["/usr/bin/python3", str(Path(__file__).with_name("fake_portal.py"))],
                           stdout=subprocess.PIPE, text=True)
    try:
        assert portal.stdout.readline().strip() == "ready"

        def call(method, *args):
            result = desktop.gdbus_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        f"org.example.FakePortal.{method}", *args)
            assert result.returncode == 0, result
            return result.stdout

        def set_available(available: bool):
            """Tells the application; returns once it has asked for the new
            state (its answer may still be on the way to it)."""
            call("SetAvailable", "true" if available else "false")
            assert wait_until(lambda: call("Asked").strip() != "(uint32 0,)", 15), "nobody asked the portal"

        yield set_available
    finally:
        portal.terminate()
        portal.wait(10)


def test_a_window_tries_again_when_the_network_comes_back(desktop, network):
    port = closed_port()
    store(desktop, "server_url", f"http://127.0.0.1:{port}")
    with AppRun(desktop, extra_env={"GTK_USE_PORTAL": "1"}) as app:
        focus_main(app)
        app.wait_page("main", UNREACHABLE)
        with RmmServer(port=port) as rmm:
            network(False)
            round_trip(desktop, app)  # the news that the network is gone has been taken in
            assert rmm.count("/dashboard") == 0
            network(True)
            assert rmm.wait_request("/dashboard", timeout=10), app.stderr()


def test_unreachable_server_change_server(desktop, rmm):
    port = closed_port()
    stored = f"http://127.0.0.1:{port}"
    store(desktop, "server_url", stored)
    rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
    with AppRun(desktop) as app:
        focus_main(app)
        app.wait_page("main", UNREACHABLE)
        with RmmServer(port=port) as old:
            # Tab to "Change server", Enter: the connect page, which does not
            # jump to the stored server even though it now answers. It has
            # decided once it has the stored address.
            shown = app.logged(f'window main: page "{CONNECT_PAGE}"')
            asked = app.logged("window main: replied to get_stored_server_url")
            app.key("Tab")
            app.key("Return")
            app.wait_page("main", CONNECT_PAGE, shown + 1)
            app.wait_log("window main: replied to get_stored_server_url", asked + 1)
            assert old.count("/dashboard") == 0
            screenshot(desktop, "change-server.png")
            assert lookup(desktop, "server_url") == stored
            app.connect(rmm, rmm.url())
            assert old.count("/dashboard") == 0
        assert wait_until(lambda: lookup(desktop, "server_url") == rmm.url())


# ---- certificates ---------------------------------------------------------------

def test_self_signed_server_shows_the_certificate_page_and_trust_is_kept(desktop, certificates):
    cert, key = certificates("first")
    with RmmServer(tls=(cert, key)) as tls:
        tls.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
        store(desktop, "server_url", tls.url())
        with AppRun(desktop) as app:
            focus_main(app)
            certificate_on_show(app)
            assert tls.requests == [], "a request passed an unverified certificate"
            screenshot(desktop, "certificate-page.png")
            # The focus is on "Try again", which only asks again: one press.
            app.key("Return")
            certificate_on_show(app, 2)
            assert tls.requests == []
            assert lookup(desktop, "tls_certificate:127.0.0.1") is None
            # Tab past "Change server" to "Trust this certificate for 127.0.0.1";
            # a press that comes before the page has been on show for a moment
            # does nothing, so press again until it takes.
            app.key("Tab")
            app.key("Tab")
            assert press_until(app, ["Return"], lambda: tls.count("/dashboard") >= 1, attempts=5, wait=3), \
                app.stderr()
            assert wait_until(lambda: lookup(desktop, "tls_certificate:127.0.0.1") == Path(cert).read_text())

        # The next start trusts it without asking.
        before = tls.count("/dashboard")
        with AppRun(desktop) as app:
            assert wait_until(lambda: tls.count("/dashboard") > before, timeout=30), app.stderr()


@pytest.mark.parametrize("kept", ["same", "other"])
def test_certificate_kept_before_start(desktop, certificates, kept):
    cert, key = certificates("server")
    stored_cert = cert if kept == "same" else certificates("other")[0]
    store(desktop, "tls_certificate:127.0.0.1", Path(stored_cert).read_text())
    with RmmServer(tls=(cert, key)) as tls:
        tls.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
        store(desktop, "server_url", tls.url())
        with AppRun(desktop) as app:
            if kept == "same":
                assert tls.wait_request("/dashboard", timeout=30), app.stderr()
                assert tls.wait_report(lambda r: "arrived" in r)
            else:
                certificate_on_show(app)
                assert tls.requests == []
                # Asking again: still the other certificate, still nothing.
                focus_main(app)
                app.key("Return")
                certificate_on_show(app, 2)
                assert tls.requests == []
                screenshot(desktop, "certificate-changed.png")
    # Either way the kept certificate is left as it was.
    assert lookup(desktop, "tls_certificate:127.0.0.1") == Path(stored_cert).read_text()


def test_a_server_page_cannot_add_an_exception(desktop, rmm, certificates):
    """The window has just shown the certificate page of one server; the user
    changes to another server, whose page (trusted for the native commands)
    then tries every way it has to press the trust button it left behind."""
    cert, key = certificates("target")
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    with RmmServer(tls=(cert, key)) as tls:
        store(desktop, "server_url", tls.url())
        with AppRun(desktop) as app:
            focus_main(app)
            certificate_on_show(app)
            shown = app.logged(f'window main: page "{CONNECT_PAGE}"')
            app.key("Tab")  # "Change server"
            app.key("Return")
            app.wait_page("main", CONNECT_PAGE, shown + 1)
            app.connect(rmm, rmm.url())
            assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
            tries = ["qxrd://localhost/action?do=trust&token=0", "qxrd://localhost/action?do=trust",
                     "qxrd://localhost/problem.html?kind=certificate&host=127.0.0.1"]
            attempts = rmm.run("main", f"""
                const out = {{}};
                for (const t of {tries!r}) {{
                  try {{ await fetch(t); out[t] = 'fetched'; }} catch (e) {{ out[t] = 'refused'; }}
                  const frame = document.createElement('iframe');
                  frame.src = t;
                  document.body.appendChild(frame);
                }}
                out.opened = String(window.open({tries[0]!r}));
                await new Promise(r => setTimeout(r, 1000));
                return out;""")
            assert attempts["ok"], attempts
            assert all(v in ("refused", "null") for v in attempts["value"].values()), attempts
            # Last, the page itself goes there, once with each address; it is
            # still there to answer afterwards.
            here = rmm.run("main", "return location.href;")
            for target in tries[:2]:
                rmm.start("main", f"location.href = {target!r}; return 1;")
                assert rmm.run("main", "return location.href;") == here
            assert lookup(desktop, "tls_certificate:127.0.0.1") is None
            assert tls.requests == []
            assert app.alive()


# ---- crashed and hung pages -------------------------------------------------------

def web_processes(app_pid: int) -> list[int]:
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    rows = [line.split(None, 2) for line in out.splitlines() if line.strip()]
    children: dict[int, list[tuple[int, str]]] = {}
    for pid, ppid, comm in rows:
        children.setdefault(int(ppid), []).append((int(pid), comm))
    found, todo = [], [app_pid]
    while todo:
        for pid, comm in children.get(todo.pop(), []):
            todo.append(pid)
            if comm.startswith("WebKitWebProces"):
                found.append(pid)
    return found


def test_crashed_web_process_shows_reload(desktop, rmm):
    rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        assert rmm.wait_report(lambda r: "arrived" in r), app.stderr()
        wid = focus_main(app)
        victims = web_processes(app.pid)
        assert victims, "no web process found"
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        app.wait_page("main", CRASHED)
        assert app.alive() and app.windows(MAIN_TITLE) == [wid]
        screenshot(desktop, "crash-page.png")
        assert rmm.count("/dashboard") == 1
        # "Reload" has the focus.
        assert press_until(app, ["Return"], lambda: rmm.count("/dashboard") == 2), app.stderr()


def cpu_ticks(pid: int) -> int:
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return -1
    return int(fields[11]) + int(fields[12])  # utime + stime


def test_a_crash_leaves_other_windows_alone(desktop, rmm):
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    served = []

    def spinner():
        served.append(1)
        return "<!doctype html><title>s</title><p>busy</p><script>for (;;) {}</script>"

    rmm.pages["/busy"] = spinner
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        assert rmm.run("main", f"return await invoke('open_rd_window', "
                               f"{{label: 'rd-busy', url: '{rmm.url('/busy')}', title: 'Busy machine'}});")["ok"]
        wid = app.wait_window("Busy machine")
        assert wait_until(lambda: served, 30)
        # The busy window's web process is the one burning the processor now:
        # the one that gets through a second of it first.
        start = {pid: cpu_ticks(pid) for pid in web_processes(app.pid)}
        busy = lambda: [pid for pid in start if cpu_ticks(pid) - start[pid] >= os.sysconf("SC_CLK_TCK")]
        assert wait_until(busy, 60), start
        victim = max(start, key=lambda pid: cpu_ticks(pid) - start[pid])
        os.kill(victim, signal.SIGKILL)
        app.wait_page("rd-busy", CRASHED)
        assert rmm.run("main", "return 6 * 7;") == {"ok": True, "value": 42}
        assert app.windows("Busy machine") == [wid] and app.windows(MAIN_TITLE)
        # The busy window is on the crash page: Reload asks for the page again.
        app.xdotool("windowactivate", "--sync", wid)
        assert press_until(app, ["Return"], lambda: len(served) == 2), app.stderr()


def test_hung_page_bar_stop_then_reload(desktop, rmm):
    served = []

    def dashboard():
        served.append(1)
        if len(served) == 1:  # the first visit hangs for good
            return "<!doctype html><title>d</title><p>spinning</p><script>setTimeout(() => { for (;;) {} }, 300);</script>"
        return probe_page("report({recovered: true});", "RMM dashboard")

    rmm.pages["/dashboard"] = dashboard
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        assert rmm.wait_request("/dashboard"), app.stderr()
        menu = TrayMenu(desktop, app)
        wid = focus_main(app)
        # Input that the hung process cannot answer is how WebKit notices.
        assert press_until(app, ["Down"], lambda: app.logged("window main: page not responding"), attempts=10,
                           wait=5), app.stderr()
        app.wait_log("window main: the not-responding bar shows")
        app.wait_still(wid)
        screenshot(desktop, "unresponsive-bar.png")
        # The tray answers meanwhile.
        assert [label for _, label in menu.items()][-1] == "Quit"
        # Alt+S is the bar's "Stop": the crash page with "Reload" focused.
        app.key("alt+s")
        app.wait_page("main", CRASHED)
        screenshot(desktop, "crash-after-stop.png")
        assert press_until(app, ["Return"], lambda: rmm.wait_report(lambda r: r.get("recovered"), timeout=0.1),
                           wait=5), app.stderr()
        assert len(served) == 2


# ---- HTTP authentication ------------------------------------------------------------

def test_basic_authentication_uses_what_the_user_types(desktop, rmm):
    rmm.basic_auth.add("/dashboard")
    rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", "RMM dashboard")
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        wid = focus_main(app)
        assert rmm.wait_request("/dashboard"), app.stderr()
        app.wait_log("window main: the server asks for a password")
        app.wait_still(wid)  # the dialog is up
        screenshot(desktop, "basic-auth-dialog.png")
        app.type_text("tech")
        app.key("Tab")
        app.type_text("s3cret pass")
        app.key("Return")
        expected = "Basic " + base64.b64encode(b"tech:s3cret pass").decode()
        assert wait_until(lambda: expected in rmm.authorizations, timeout=15), (rmm.authorizations, app.stderr())
        assert rmm.wait_report(lambda r: "arrived" in r)


# ---- another site's navigation that fails ----------------------------------------

KEPT = "kept the server's page in rd-opener"


@pytest.mark.parametrize("target", ["unreachable", "certificate"])
def test_another_sites_failing_navigation_leaves_the_servers_page(desktop, rmm, foreign, signed_in, certificates,
                                                                  target):
    """An identity provider's pop-up sends its opener (a server window) to
    an address that fails, with no click; and a frame of another site does
    the same to its top window after a click. Neither gets the failure page
    (whose focused "Try again" would load that address) nor the certificate
    page: the server's page stays."""
    from test_frames_security import OPEN_ON_CLICK, ask, embed, open_window

    app = signed_in
    cert, key = certificates("elsewhere")
    with RmmServer(tls=(cert, key)) as tls:
        failing = f"http://127.0.0.1:{closed_port()}/next" if target == "unreachable" else tls.url("/next")
        foreign.pages["/idp"] = control_page("idp", "Identity provider")
        opener = open_window(app, rmm, rmm, "opener", "Opener")
        assert rmm.run("opener", OPEN_ON_CLICK % json.dumps(foreign.url("/idp")))["ok"]
        app.click(opener)
        assert foreign.wait_report(lambda r: r.get("ready") == "idp"), app.stderr()
        assert foreign.run("idp", f"window.opener.location = {json.dumps(failing)}; return true;")["ok"]
        app.wait_log(KEPT)
        assert ask(rmm, "opener", "return location.pathname;") == {"ok": True, "value": "/opener"}

        # A frame of another site, on the user's click.
        foreign.pages["/frame"] = ("<!doctype html><title>f</title><body style='margin:0;height:100vh'>"
                                   f"<script>document.onclick = () => {{ top.location = {json.dumps(failing)}; }};"
                                   "</script></body>")
        embed(rmm, "opener", foreign.url("/frame"))
        assert wait_until(lambda: foreign.count("/frame") >= 1, 30)
        before = app.logged(KEPT)
        for _ in range(5):
            app.click(opener)
            if wait_until(lambda: app.logged(KEPT) > before, 5):
                break
        assert app.logged(KEPT) > before, app.stderr()
        assert ask(rmm, "opener", "return location.pathname;") == {"ok": True, "value": "/opener"}
        assert tls.requests == []
        assert "window rd-opener cannot show" not in app.stderr()
        assert lookup(desktop, "tls_certificate:127.0.0.1") is None
