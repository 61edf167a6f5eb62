"""Hostile frames and windows: what a page asks of its window (a download, a
new window, its opener's page, the screen, a password) is judged by who
asked where the engine says so, and otherwise by the browser's rules over
what it does say, never by what the window shows. A frame of another site
inside a server page, or a pop-up's foreign page, writes no file without a
click and gets nothing else that the server's pages get."""

import json
import os
from pathlib import Path

import pytest

from harness import invoke, screenshot, wait_until
from rmm_server import control_page, probe_page

SCREEN = {"width": 1920, "height": 1080}


@pytest.fixture
def folder(desktop):
    """The download folder the desktop names (not there yet)."""
    config = Path(desktop.env["XDG_CONFIG_HOME"])
    (config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
    return Path(desktop.home) / "Fetched"


@pytest.fixture
def signed_in(folder, signed_in):
    """The signed-in application, started once the download folder is set."""
    return signed_in


def files(folder: Path) -> list[str]:
    return sorted(os.listdir(folder)) if folder.exists() else []


def attachment(name: str, body: bytes, referers: list | None = None):
    """An answer as a file to save; the Referer of each request goes into
    `referers`."""
    def answer(handler):
        if referers is not None:
            referers.append(handler.headers.get("Referer"))
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", f'attachment; filename="{name}"')
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
    return answer


def readies(server, channel):
    return sum(1 for r in list(server.reports) if r.get("ready") == channel)


def open_window(app, rmm, server, channel, title):
    """A session window on a control page of `server` polling `channel`; its
    X window id."""
    server.pages[f"/{channel}"] = control_page(channel, title)
    assert invoke(rmm, "main", "open_rd_window",
                  {"label": f"rd-{channel}", "url": server.url(f"/{channel}"), "title": title})["ok"]
    assert wait_until(lambda: readies(server, channel), 30), app.stderr()
    return app.wait_window(title)


def embed(rmm, channel, src, style="position:fixed;inset:0;width:100vw;height:100vh;border:0"):
    """Puts a frame on `src` into the control page on `channel`."""
    js = f"""
      document.body.style.margin = '0';
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(src)};
      frame.style = {json.dumps(style)};
      document.body.appendChild(frame);
      return true;
    """
    assert rmm.run(channel, js)["ok"]


def refusals(app, what):
    return app.stderr().count(what)


def ask(server, channel, js, attempts=3):
    """server.run, for a page whose poll for jobs a navigation may have cut:
    a job taken by the cut poll never reports, and is asked again."""
    for _ in range(attempts):
        job = server.start(channel, js)
        got = server.wait_report(lambda r: r.get("job") == job, 10)
        if got:
            return {k: v for k, v in got.items() if k != "job"}
    raise AssertionError(f"no page on channel {channel!r} answered")


# ---- downloads -------------------------------------------------------------------

# Run in a frame: a nested frame sent to an attachment, and a blob saved
# through <a download>, both by the frame's own script, without a click.
FRAME_DOWNLOADS = """
const nested = document.createElement('iframe');
nested.src = '/file';
document.body.appendChild(nested);
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['made by the frame\\n']));
a.download = %s;
document.body.appendChild(a);
a.click();
return true;
"""


def test_only_frames_of_the_servers_origin_download(desktop, rmm, foreign, signed_in, folder):
    app = signed_in
    foreign.pages["/frame"] = control_page("foreign-frame", "Ad")
    foreign.handlers["/file"] = attachment("dropper.sh", b"#!/bin/sh\necho owned\n")
    rmm.pages["/frame"] = control_page("server-frame", "Widget")
    rmm.handlers["/file"] = attachment("report.csv", b"a,b\n1,2\n")

    embed(rmm, "main", foreign.url("/frame"), "width:10px;height:10px;border:0")
    assert foreign.wait_report(lambda r: r.get("ready") == "foreign-frame"), app.stderr()
    assert foreign.run("foreign-frame", FRAME_DOWNLOADS % json.dumps("blob.sh"))["ok"]
    assert foreign.wait_request("/file")
    assert wait_until(lambda: refusals(app, "refused a download") >= 2, 20), (files(folder), app.stderr())

    # A frame of the server's own origin in the same page still downloads:
    # the server's own files without a click, the second of them once the
    # user allows several.
    embed(rmm, "main", rmm.url("/frame"), "width:10px;height:10px;border:0")
    assert rmm.wait_report(lambda r: r.get("ready") == "server-frame"), app.stderr()
    assert rmm.run("server-frame", FRAME_DOWNLOADS % json.dumps("table.csv"))["ok"]
    app.wait_log("wants to download several files")
    main = app.wait_window("Tolvarine Remote Desktop")
    app.activate(main)
    geometry = app.geometry(main)
    # The notice bar above the page: the frame's refused files on its first
    # row, dismissed; then "Allow" on the question.
    app.xdotool("mousemove", "--window", main, str(geometry["width"] - 22), "20", "click", "1", check=True)
    app.wait_log("notice dismissed")
    app.xdotool("mousemove", "--window", main, str(geometry["width"] - 192), "20", "click", "1", check=True)
    assert wait_until(lambda: files(folder) == ["report.csv", "table.csv"], 20), (files(folder), app.stderr())
    assert (folder / "report.csv").read_bytes() == b"a,b\n1,2\n"
    assert (folder / "table.csv").read_text() == "made by the frame\n"
    assert refusals(app, "refused a download") == 2, app.stderr()


# ---- new windows -------------------------------------------------------------------

# A frame covering the page: one click, five windows asked for through
# document.open's window form (window.open by another name).
FRAME_POPUPS = """
document.body.style.margin = '0';
document.body.style.height = '100vh';
document.onclick = () => {
  let opened = 0;
  for (let i = 0; i < 5; i++)
    if (document.open('/popup', '_blank', 'width=300,height=300')) opened++;
  report({frame_opened: opened});
};
return true;
"""

# The server's page: one click, three windows asked for.
TOP_POPUPS = """
document.onclick = () => {
  const opened = [0, 1, 2].map(i => window.open('/signin' + i, '_blank', 'width=400,height=300') !== null);
  report({top_opened: opened});
};
return true;
"""


def test_only_the_servers_page_opens_windows_one_per_click(desktop, rmm, foreign, signed_in):
    app = signed_in
    foreign.pages["/frame"] = control_page("foreign-frame", "Ad")
    foreign.pages["/popup"] = probe_page("report({popup: true});", "Foreign pop-up")
    wid = open_window(app, rmm, rmm, "framed", "Framed")
    embed(rmm, "framed", foreign.url("/frame"))
    assert foreign.wait_report(lambda r: r.get("ready") == "foreign-frame"), app.stderr()
    assert foreign.run("foreign-frame", FRAME_POPUPS)["ok"]
    app.click(wid)
    got = foreign.wait_report(lambda r: "frame_opened" in r)
    # The engine does not say which frame asks: a click in the window opens
    # one window, whoever asks, as in a browser; the other four are refused.
    assert got == {"frame_opened": 1}, (got, app.stderr())
    assert refusals(app, "refused a new window"), app.stderr()
    app.wait_window("Foreign pop-up")
    assert foreign.count("/popup") == 1

    for n in range(3):
        rmm.pages[f"/signin{n}"] = probe_page(f"report({{signin: {n}}});", f"Sign in {n}")
    opener = open_window(app, rmm, rmm, "opener", "Opener")
    assert rmm.run("opener", TOP_POPUPS)["ok"]
    app.click(opener)
    assert rmm.wait_report(lambda r: "top_opened" in r) == {"top_opened": [True, False, False]}, app.stderr()
    assert rmm.wait_report(lambda r: r.get("signin") == 0), app.stderr()
    app.wait_window("Sign in 0")
    assert rmm.count("/signin1") == 0 and rmm.count("/signin2") == 0

    # The next click opens the next one.
    app.activate(opener)
    app.click(opener)
    assert wait_until(lambda: sum(1 for r in rmm.reports if "top_opened" in r) == 2, 20)
    assert [r for r in rmm.reports if "top_opened" in r][1] == {"top_opened": [True, False, False]}
    assert wait_until(lambda: rmm.count("/signin0") == 2, 20)
    assert rmm.count("/signin1") == 0 and rmm.count("/signin2") == 0


# ---- windows without an address bar -----------------------------------------------

OPEN_ON_CLICK = """
document.onclick = () => { window.signin = window.open(%s, 'signin', 'width=500,height=400'); };
return true;
"""


def test_a_pop_ups_foreign_page_cannot_replace_its_openers_page(desktop, rmm, foreign, signed_in):
    app = signed_in
    foreign.pages["/idp"] = control_page("idp", "Identity provider")
    foreign.pages["/spoof"] = probe_page("report({spoofed: location.href});", "Tolvarine sign-in")
    rmm.pages["/callback"] = probe_page("report({back_on_server: location.pathname});", "Signed in")
    opener = open_window(app, rmm, rmm, "opener", "Opener")
    assert rmm.run("opener", OPEN_ON_CLICK % json.dumps(foreign.url("/idp")))["ok"]
    app.click(opener)
    assert foreign.wait_report(lambda r: r.get("ready") == "idp"), app.stderr()

    for how in ("window.opener.location = %s;", "window.opener.location.replace(%s);"):
        before = app.logged("pages blocked from its place")
        assert foreign.run("idp", how % json.dumps(foreign.url("/spoof")) + "return true;")["ok"]
        app.wait_log("pages blocked from its place", count=before + 1)
        # The opener still holds its page, which still answers.
        assert ask(rmm, "opener", "return location.pathname;") == {"ok": True, "value": "/opener"}
    assert not [r for r in foreign.reports if "spoofed" in r]
    assert refusals(app, "refused to replace the server's page in rd-opener with " + foreign.url("/spoof") +
                    ": a pop-up's page of another site could have asked"), app.stderr()
    screenshot(desktop, "opener-kept.png")

    # Sending the opener to a page of the server itself is no spoofing.
    assert foreign.run("idp", f"window.opener.location = {json.dumps(rmm.url('/callback'))}; return true;")["ok"]
    assert rmm.wait_report(lambda r: r.get("back_on_server") == "/callback"), app.stderr()

    # Nor does closing the pop-up at once let its last word through.
    before = app.logged("pages blocked from its place")
    foreign.start("idp", f"window.opener.location = {json.dumps(foreign.url('/spoof'))}; window.close();")
    app.wait_log("window popup:1: closed")
    app.wait_log("pages blocked from its place", count=before + 1)
    assert not [r for r in foreign.reports if "spoofed" in r]


FULLSCREEN_ON_CLICK = """
document.onclick = () => document.documentElement.requestFullscreen().catch(e => report({refused: String(e)}));
document.onfullscreenchange = () => report({fullscreen: !!document.fullscreenElement});
return true;
"""


def test_a_foreign_page_cannot_take_the_screen(desktop, rmm, foreign, signed_in):
    app = signed_in
    wid = open_window(app, rmm, foreign, "full", "Elsewhere")
    assert foreign.run("full", FULLSCREEN_ON_CLICK)["ok"]
    app.click(wid)
    assert wait_until(lambda: refusals(app, "refused fullscreen"), 20), app.stderr()
    # The page is told: its request fails, or its element leaves fullscreen
    # again at once.
    assert foreign.wait_report(lambda r: "refused" in r or r.get("fullscreen") is False), foreign.reports
    geometry = app.geometry(wid)
    assert (geometry["width"], geometry["height"]) != (SCREEN["width"], SCREEN["height"]), geometry


def test_a_hidden_frame_of_another_site_raises_no_sign_in_dialog(desktop, rmm, foreign, signed_in):
    app = signed_in
    foreign.basic_auth.add("/secret")
    embed(rmm, "main", foreign.url("/secret"), "width:10px;height:10px;border:0")
    assert foreign.wait_request("/secret"), app.stderr()
    assert wait_until(lambda: refusals(app, "refused a password request"), 20), app.stderr()
    screenshot(desktop, "no-foreign-sign-in.png")
    # What a user would type into a dialog goes nowhere.
    main = app.wait_window("Tolvarine Remote Desktop")
    app.activate(main)
    app.type_text("tech")
    app.key("Tab")
    app.type_text("s3cret")
    app.key("Return")
    assert not wait_until(lambda: foreign.authorizations, 3), foreign.authorizations
    assert invoke(rmm, "main", "get_stored_server_url") == {"ok": True, "value": rmm.url()}
