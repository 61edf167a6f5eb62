""""Trust this certificate" acts only on a press the user meant for it: keys
typed for a page that sent the window to a server with a self-signed
certificate land on the certificate page and must press nothing."""

import json
import subprocess
from pathlib import Path

import pytest

from harness import invoke, lookup, wait_until
from procs import wait_for
from rmm_server import REPORT_JS, RmmServer

ACCOUNT = "tls_certificate:127.0.0.1"


@pytest.fixture
def self_signed(tmp_path):
    """An HTTPS stand-in on loopback with a self-signed certificate; yields
    (server, certificate PEM)."""
    cert, key = tmp_path / "server.pem", tmp_path / "server.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1/O=Stand-in RMM", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True, timeout=60)
    with RmmServer(tls=(str(cert), str(key))) as server:
        yield server, cert.read_text()


def sign_in_page(target: str) -> str:
    """A sign-in form whose first key press sends the window to `target`;
    it reports once its name field has the keyboard focus."""
    return f"""<!doctype html><html><head><meta charset="utf-8"><title>Sign in</title></head><body>
<form onsubmit="return false"><input id="name" autofocus> <input id="password" type="password"></form>
<script>{REPORT_JS}
let gone = false;
document.getElementById('name').addEventListener('keydown', () => {{
  if (!gone) {{ gone = true; location.href = {json.dumps(target)}; }}
}});
const poll = setInterval(() => {{
  if (document.hasFocus() && document.activeElement.id === 'name') {{
    clearInterval(poll);
    report({{signin: 'focused'}});
  }}
}}, 100);
</script></body></html>"""


def test_keys_typed_across_the_page_change_trust_nothing_and_a_deliberate_press_does(desktop, rmm, signed_in,
                                                                                      self_signed):
    app = signed_in
    tls, pem = self_signed
    target = tls.url("/typed")
    rmm.pages["/signin"] = sign_in_page(target)
    reply = invoke(rmm, "main", "open_rd_window",
                   {"label": "rd-login", "url": rmm.url("/signin"), "title": "Login machine"})
    assert reply["ok"], reply
    app.activate(app.wait_window("Login machine"))
    assert rmm.wait_report(lambda r: r.get("signin") == "focused"), app.stderr()

    shown = f"window rd-login cannot show {target}: its certificate cannot be verified"
    # The first key of the name sends the window away; the rest of
    # "name Tab password Enter" follows at a typist's pace onto the
    # certificate page, whose Tab reaches "Trust" (a session window has no
    # "Change server") and whose Enter lands on it.
    app.key("n")
    wait_for(lambda: app.stderr().count(shown) == 1, 30, "the certificate page")
    for step in (["type", "--delay", "120", "ame"], ["key", "Tab"], ["type", "--delay", "120", "password"],
                 ["key", "Return"]):
        app.xdotool(*step, check=True)
    # Back to "Try again" and press it: the page shows anew, which it could
    # not had "Trust" acted (the window would be on the server's page).
    app.key("shift+Tab")
    app.key("Return")
    wait_for(lambda: app.stderr().count(shown) == 2, 30, "the certificate page, shown again")
    assert lookup(desktop, ACCOUNT) is None
    assert tls.requests == []

    # The user moves to "Trust" and presses Enter once the page has been on
    # show for a moment: the first presses may come too soon and do nothing.
    app.key("Tab")
    stored = False
    for _ in range(5):
        app.key("Return")
        stored = wait_until(lambda: lookup(desktop, ACCOUNT) == pem, timeout=3)
        if stored:
            break
    assert stored, app.stderr()
    assert tls.wait_request("/typed"), app.stderr()
    assert app.stderr().count(shown) == 2
