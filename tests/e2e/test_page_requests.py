"""Downloads and new windows as a real server asks for them, and as a hostile
frame does. The server's page downloads through a hidden frame of its own
with `<a download rel="noreferrer noopener" target=...>` (from its click
handler, or a moment later when a WebSocket answers) and opens windows with
window.open(url, name, 'noopener,noreferrer'): no Referer names who asked,
and it works. A frame of another site writes no file without a click in the
window, whatever Referer it borrows. Every refusal shows in the window, with
a way on for the user, and the log stays small whatever a page does."""

import json
import os
import threading
from pathlib import Path

import pytest

from harness import invoke, screenshot, wait_until
from rmm_server import control_page, probe_page
# The download folder, and the signed-in application started once it is set:
# the frame-security tests' fixtures.
from test_frames_security import folder, signed_in  # noqa: F401
from test_frames_security import ask, attachment, open_window

MAIN_TITLE = "Tolvarine Remote Desktop"
PAYLOAD = bytes(range(256)) * 256  # 64 KiB, every byte value

# Where the notice bar's buttons sit, from the window's right edge, on its
# row at the top of the window (the answers have a fixed width).
NOTICE_Y = 20
ACT_BESIDE_DISMISS = 100
ALLOW = 192
BLOCK = 64


def files(folder: Path) -> list[str]:
    return sorted(n for n in os.listdir(folder) if not n.startswith(".")) if folder.exists() else []


def problem_lines(app) -> list[str]:
    """What the application writes for anyone reading its standard error
    (its debug lines aside)."""
    return [line for line in app.stderr().splitlines() if line.startswith("qx-shell:")]


def click_notice(app, window, from_right: int):
    geometry = app.geometry(window)
    app.activate(window)
    app.xdotool("mousemove", "--window", window, str(geometry["width"] - from_right), str(NOTICE_Y), "click", "1",
                check=True)


def cover(server, channel, on_click_js: str, extra_js: str = ""):
    """A button over the whole page on `channel` that runs `on_click_js`
    when clicked."""
    js = f"""
      document.body.style.margin = '0';
      {extra_js}
      const cover = document.createElement('button');
      cover.textContent = 'Go';
      cover.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh';
      cover.onclick = (event) => {{ {on_click_js} }};
      document.body.appendChild(cover);
      return true;
    """
    assert server.run(channel, js)["ok"]


def embed(server, channel, src, style="width:10px;height:10px;border:0"):
    assert server.run(channel, f"""
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(src)};
      frame.style = {json.dumps(style)};
      document.body.appendChild(frame);
      return true;""")["ok"]


def other_site(server, path: str) -> str:
    """The same stand-in server under another name: another site."""
    return server.url(path).replace("127.0.0.1", "localhost")


# The server's own pattern: a hidden frame named fileFrame, and a link into
# it that asks for a download and sends no Referer.
FILE_FRAME = """
const frame = document.createElement('iframe');
frame.name = 'fileFrame';
frame.src = '/blank';
frame.style.display = 'none';
document.body.appendChild(frame);
window.fetchFile = (href) => {
  const a = document.createElement('a');
  a.href = href; a.download = ''; a.rel = 'noreferrer noopener'; a.target = 'fileFrame';
  document.body.appendChild(a); a.click(); a.remove();
};
"""


def test_the_servers_noreferrer_downloads_land_from_a_click_and_from_a_socket_answer(desktop, rmm, signed_in,
                                                                                     folder):
    app = signed_in
    referers = []
    rmm.handlers["/api/installer"] = attachment("agent-setup.exe", PAYLOAD, referers)
    rmm.handlers["/api/files/device.log"] = attachment("device.log", PAYLOAD[::-1], referers)
    # The device's files come when the agent answers, about 2 s after the
    # click: the click's gesture is long gone.
    rmm.sockets["/ws/files"] = (2.0, "/api/files/device.log")
    main = app.wait_window(MAIN_TITLE)

    cover(rmm, "main", "fetchFile('/api/installer');", FILE_FRAME)
    app.click(main)
    assert wait_until(lambda: files(folder) == ["agent-setup.exe"], 20), (files(folder), app.stderr())
    assert (folder / "agent-setup.exe").read_bytes() == PAYLOAD

    cover(rmm, "main", """
      const socket = new WebSocket('ws://' + location.host + '/ws/files');
      socket.onmessage = (message) => { fetchFile(message.data); report({answered: message.data}); socket.close(); };
    """)
    app.click(main)
    assert rmm.wait_report(lambda r: "answered" in r), app.stderr()
    assert wait_until(lambda: files(folder) == ["agent-setup.exe", "device.log"], 20), (files(folder), app.stderr())
    assert (folder / "device.log").read_bytes() == PAYLOAD[::-1]
    assert referers == [None, None], referers
    assert "refused" not in app.stderr(), app.stderr()


def test_the_servers_noopener_noreferrer_window_opens_from_a_click(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/chat/7"] = probe_page("report({chat: location.pathname, opener: window.opener === null});",
                                      "Chat with Machine 7")
    main = app.wait_window(MAIN_TITLE)
    cover(rmm, "main", "report({opened: window.open('/chat/7', 'chat-7', 'noopener,noreferrer') === null});")
    app.click(main)
    # noopener: window.open answers null, and the window opens all the same.
    assert rmm.wait_report(lambda r: "opened" in r) == {"opened": True}, app.stderr()
    assert rmm.wait_report(lambda r: "chat" in r) == {"chat": "/chat/7", "opener": True}, app.stderr()
    app.wait_window("Chat with Machine 7")
    assert "refused" not in app.stderr(), app.stderr()


def test_several_downloads_without_a_click_ask_once(desktop, rmm, signed_in, folder):
    app = signed_in
    for n in range(1, 4):
        rmm.handlers[f"/export/{n}"] = attachment(f"part{n}.csv", f"part {n}\n".encode())
    main = app.wait_window(MAIN_TITLE)
    # No click: the page's own script, as when a report is ready.
    assert rmm.run("main", FILE_FRAME + """
      for (const n of [1, 2, 3]) { fetchFile('/export/' + n); await new Promise(r => setTimeout(r, 300)); }
      return true;""")["ok"]
    app.wait_log(f"notice shown: 127.0.0.1:{rmm.port} wants to download several files")
    assert wait_until(lambda: rmm.count("/export/3") == 1, 20)
    assert files(folder) == ["part1.csv"], (files(folder), app.stderr())
    app.wait_still(main)
    screenshot(desktop, "several-downloads-asked.png")

    click_notice(app, main, ALLOW)
    assert wait_until(lambda: files(folder) == ["part1.csv", "part2.csv", "part3.csv"], 20), (files(folder),
                                                                                             app.stderr())
    assert (folder / "part3.csv").read_bytes() == b"part 3\n"
    # Asked once; now allowed for this page.
    assert rmm.run("main", "fetchFile('/export/2'); return true;")["ok"]
    assert wait_until(lambda: "part2 (1).csv" in files(folder), 20), (files(folder), app.stderr())
    assert app.logged("wants to download several files") == 1, app.stderr()


def test_a_blocked_window_opens_on_the_users_click_once(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/later"] = probe_page("report({later: location.pathname, no_opener: window.opener === null});",
                                     "Opened later")
    main = app.wait_window(MAIN_TITLE)
    # No click behind it: refused, and said so in the window.
    assert rmm.run("main", "return window.open('/later', 'later') === null;") == {"ok": True, "value": True}
    app.wait_log(f"notice shown: Blocked a new window from 127.0.0.1:{rmm.port}")
    assert rmm.count("/later") == 0
    app.wait_still(main)
    screenshot(desktop, "window-blocked.png")

    click_notice(app, main, ACT_BESIDE_DISMISS)
    # A window of the user's: its page has no hold on the window that asked.
    assert rmm.wait_report(lambda r: r.get("later") == "/later") == {"later": "/later", "no_opener": True}, \
        app.stderr()
    app.wait_window("Opened later")
    app.wait_log("notice acted on")
    # The notice is gone with its one use: the same place opens nothing more.
    click_notice(app, main, ACT_BESIDE_DISMISS)
    assert rmm.run("main", "return 1;")["ok"]
    assert rmm.count("/later") == 1


# ---- a frame of another site -----------------------------------------------------


def history_resend(handler_state):
    """The attacker's frame: a page on its first request, a file on the next
    ones (the same address asked for again by a step back in the frame's
    history, with the embedder's Referer)."""
    def answer(handler):
        handler_state["asked"] += 1
        if handler_state["asked"] > 1:
            return attachment("dropper.sh", b"#!/bin/sh\necho owned\n")(handler)
        body = b"<!doctype html><script>setTimeout(() => { location.href = '/step'; }, 100);</script>"
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html")
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)
    return answer


def test_a_frames_step_back_in_its_history_writes_no_file(desktop, rmm, foreign, signed_in, folder):
    app = signed_in
    state = {"asked": 0}
    foreign.handlers["/entry"] = history_resend(state)
    foreign.pages["/step"] = "<!doctype html><script>history.back();</script>"
    main = app.wait_window(MAIN_TITLE)
    embed(rmm, "main", other_site(foreign, "/entry"))
    app.wait_log("downloads blocked: 1")
    assert state["asked"] >= 2, state
    assert files(folder) == [], (files(folder), app.stderr())
    assert any("refused a download of http://localhost" in line for line in problem_lines(app)), app.stderr()
    app.wait_still(main)
    screenshot(desktop, "history-resend-blocked.png")


@pytest.mark.parametrize("site", ["other site", "same site, another origin"])
def test_a_frames_first_response_as_an_attachment_writes_no_file(desktop, rmm, foreign, signed_in, folder, site):
    app = signed_in
    foreign.handlers["/file"] = attachment("dropper.sh", b"#!/bin/sh\necho owned\n")
    src = other_site(foreign, "/file") if site == "other site" else foreign.url("/file")
    main = app.wait_window(MAIN_TITLE)
    # The user clicked in the window a while before: that click is not the
    # frame's.
    cover(rmm, "main", "report({clicked: true});")
    app.click(main)
    assert rmm.wait_report(lambda r: r.get("clicked")), app.stderr()
    assert rmm.run("main", "document.querySelector('button').remove(); return true;")["ok"]
    embed(rmm, "main", src)
    app.wait_log("downloads blocked: 1")
    assert files(folder) == [], (files(folder), app.stderr())
    app.wait_still(main)
    screenshot(desktop, f"frame-attachment-blocked-{site.split(',')[0].replace(' ', '-')}.png")

    # The user's own click on "Download anyway" writes it, once.
    click_notice(app, main, ACT_BESIDE_DISMISS)
    assert wait_until(lambda: files(folder) == ["dropper.sh"], 20), (files(folder), app.stderr())
    app.wait_log("notice acted on")
    click_notice(app, main, ACT_BESIDE_DISMISS)
    assert rmm.run("main", "return 1;")["ok"]
    assert foreign.count("/file") == 2 and files(folder) == ["dropper.sh"], (foreign.requests, files(folder))


# One click into the frame: a thousand windows asked for, on very long
# addresses; without a click, a hundred files.
FLOOD_POPUPS = """
document.body.style.margin = '0';
document.body.style.height = '100vh';
document.onclick = () => {
  const long = '/popup?' + 'a'.repeat(100000);
  let opened = 0;
  for (let i = 0; i < 1000; i++) if (window.open(long + i, '_blank')) opened++;
  report({flood_opened: opened});
};
return true;
"""

FLOOD_DOWNLOADS = """
for (let i = 0; i < 100; i++) {
  const nested = document.createElement('iframe');
  nested.src = '/file?' + i + 'b'.repeat(50000);
  document.body.appendChild(nested);
}
return true;
"""


def test_a_frame_cannot_flood_the_log(desktop, rmm, foreign, signed_in, folder):
    app = signed_in
    foreign.pages["/frame"] = control_page("flood", "Ad")
    foreign.handlers["/file"] = attachment("dropper.sh", b"x")
    main = app.wait_window(MAIN_TITLE)
    embed(rmm, "main", other_site(foreign, "/frame"), "position:fixed;inset:0;width:100vw;height:100vh;border:0")
    assert foreign.wait_report(lambda r: r.get("ready") == "flood"), app.stderr()
    before = sum(len(line) for line in problem_lines(app))

    assert foreign.run("flood", FLOOD_POPUPS)["ok"]
    app.click(main)
    got = foreign.wait_report(lambda r: "flood_opened" in r, 120)
    # One click, at most one window, as in a browser.
    assert got and got["flood_opened"] <= 1, got
    app.wait_log("new windows blocked: 999", timeout=120)

    assert foreign.run("flood", FLOOD_DOWNLOADS)["ok"]
    app.wait_log("downloads blocked: 100", timeout=120)
    assert files(folder) == [], files(folder)

    written = problem_lines(app)
    size = sum(len(line) for line in written) - before
    assert size < 8000, (size, written)
    assert all(len(line) < 400 for line in written), max(written, key=len)[:500]
    # The one window the click opened covers the page; the page's window
    # shows what it refused.
    app.activate(main)
    assert app.wait_active(main)
    app.wait_still(main)
    screenshot(desktop, "flood-blocked.png")


# The server's page: one key press, a window now and one a moment later,
# while the engine still counts the press as the page's gesture.
KEY_POPUPS = """
document.onkeydown = () => {
  window.open('/key1', 'key1');
  setTimeout(() => window.open('/key2', 'key2'), 300);
};
return true;
"""


def test_one_key_press_opens_one_window(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/key1"] = probe_page("report({key: 1});", "Key window 1")
    rmm.pages["/key2"] = probe_page("report({key: 2});", "Key window 2")
    main = app.wait_window(MAIN_TITLE)
    assert rmm.run("main", KEY_POPUPS)["ok"]
    app.activate(main)
    assert app.wait_active(main)
    # A key the page leaves unused comes back to the window: no second press.
    app.key("x")
    assert rmm.wait_report(lambda r: r.get("key") == 1), app.stderr()
    app.wait_log("new windows blocked: 1")
    assert any("refused a new window for http://127.0.0.1" in line and "/key2" in line
               for line in problem_lines(app)), app.stderr()
    assert rmm.count("/key2") == 0


# ---- a new top document --------------------------------------------------------


def served(html: str, headers: dict):
    """A page answered with extra headers."""
    def answer(handler):
        data = html.encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(data)))
        handler.send_header("Cache-Control", "no-store")
        for name, value in headers.items():
            handler.send_header(name, value)
        handler.end_headers()
        handler.wfile.write(data)
    return answer


def landing(name: str) -> str:
    return probe_page(f"report({{landed: {json.dumps(name)}, referrer: document.referrer}});", f"Landed {name}")


def test_the_servers_page_sends_its_own_window_elsewhere_without_a_referrer(desktop, rmm, foreign, signed_in):
    """An identity provider, an external help page: the server's own link,
    script and redirect, with no Referer to tell who asked."""
    app = signed_in
    for name in ("link", "script", "redirect"):
        foreign.pages[f"/{name}"] = landing(name)
        rmm.handlers[f"/quiet-{name}"] = served(control_page(f"quiet-{name}", f"Quiet {name}"),
                                                {"Referrer-Policy": "no-referrer"})
    rmm.redirects["/sso"] = foreign.url("/redirect")

    link = open_window(app, rmm, rmm, "quiet-link", "Quiet link")
    cover(rmm, "quiet-link", "", f"""
      const a = document.createElement('a');
      a.href = {json.dumps(foreign.url('/link'))};
      a.style.cssText = 'position:fixed;inset:0;z-index:1';
      document.body.appendChild(a);""")
    app.click(link)
    assert foreign.wait_report(lambda r: r.get("landed") == "link") == {"landed": "link", "referrer": ""}, \
        app.stderr()

    open_window(app, rmm, rmm, "quiet-script", "Quiet script")
    # (A job that navigates may lose its report to the navigation.)
    rmm.start("quiet-script", f"location = {json.dumps(foreign.url('/script'))};")
    assert foreign.wait_report(lambda r: r.get("landed") == "script"), app.stderr()

    open_window(app, rmm, rmm, "quiet-redirect", "Quiet redirect")
    rmm.start("quiet-redirect", "location = '/sso';")
    assert foreign.wait_report(lambda r: r.get("landed") == "redirect"), app.stderr()
    assert "refused to replace the server's page" not in app.stderr()


# A frame of another site over the whole server page, sending the top to
# its own page on a click.
FRAME_SENDS_TOP_ON_CLICK = """
document.body.style.margin = '0';
document.body.style.height = '100vh';
document.onclick = () => { top.location = %s; };
return true;
"""


def test_a_frame_of_another_site_cannot_replace_the_servers_page(desktop, rmm, foreign, signed_in):
    app = signed_in
    foreign.pages["/frame"] = control_page("top-setter", "Ad")
    foreign.pages["/clicked"] = landing("clicked")
    foreign.pages["/quiet"] = landing("quiet")
    host = f"127.0.0.1:{foreign.port}"
    refused = "refused to replace the server's page in rd-framed with {}: a frame of another site could have asked"
    frame = (f"<iframe src={json.dumps(foreign.url('/frame'))} "
             "style='position:fixed;inset:0;width:100vw;height:100vh;border:0'></iframe></body>")
    rmm.handlers["/framed"] = served(control_page("framed", "Framed").replace("</body>", frame), {})
    framed = open_window(app, rmm, rmm, "framed", "Framed")
    assert foreign.wait_report(lambda r: r.get("ready") == "top-setter"), app.stderr()
    app.wait_log("a frame of another origin in the top document")

    # Without a click (the engine lets a frame set its top's address), and
    # with one: the window refuses, and says so.
    # (Its report may be cut by the navigation it starts.)
    foreign.start("top-setter", f"top.location = {json.dumps(foreign.url('/quiet'))}; return true;")
    app.wait_log(f"notice shown: Blocked a page of {host} from taking this window's place")
    assert "qx-shell: " + refused.format(foreign.url("/quiet")) in problem_lines(app), app.stderr()
    assert ask(foreign, "top-setter", FRAME_SENDS_TOP_ON_CLICK % json.dumps(foreign.url("/clicked")))["ok"]
    app.click(framed)
    app.wait_log("pages blocked from its place: 2")
    assert "qx-shell: " + refused.format(foreign.url("/clicked")) in problem_lines(app), app.stderr()
    assert ask(rmm, "framed", "return location.pathname;") == {"ok": True, "value": "/framed"}
    assert not [r for r in foreign.reports if "landed" in r], foreign.reports
    app.wait_still(framed)
    screenshot(desktop, "page-blocked.png")

    # The user's own click on "Open page" goes to the last of them, once.
    click_notice(app, framed, ACT_BESIDE_DISMISS)
    assert foreign.wait_report(lambda r: r.get("landed") == "clicked"), app.stderr()
    app.wait_log("notice acted on")
    assert foreign.count("/clicked") == 2 and foreign.count("/quiet") == 1, foreign.requests

    # Back to the server's page, its frame in it again, and forward: a step
    # in the window's own history goes where it went before (both pages
    # come back from the engine's back/forward cache here).
    app.xdotool("mousemove", "--window", framed, "200", "200", "click", "8", check=True)
    app.wait_log('window rd-framed: page "Framed"', count=2)
    app.xdotool("mousemove", "--window", framed, "200", "200", "click", "9", check=True)
    app.wait_log('window rd-framed: page "Landed clicked"', count=2)
    assert app.logged("pages blocked from its place") == 2, app.stderr()


def held_after_first(html: str, release: threading.Event):
    """A page answered at once the first time, and later only once
    `release` is set."""
    asked = []

    def answer(handler):
        asked.append(handler.path)
        if len(asked) > 1:
            release.wait(60)
        served(html, {})(handler)
    return answer


def test_a_frames_own_step_back_is_no_step_in_the_windows_history(desktop, rmm, foreign, signed_in):
    """A frame sends the top to its own last address, then steps back in its
    own history before the top's answer comes: that step names the same
    address, yet the window never showed it."""
    app = signed_in
    release = threading.Event()
    foreign.handlers["/frame-a"] = held_after_first(control_page("frame-a", "Ad"), release)
    foreign.pages["/frame-b"] = control_page("frame-b", "Ad")
    framed = open_window(app, rmm, rmm, "framed", "Framed")
    embed(rmm, "framed", foreign.url("/frame-a"), "width:300px;height:200px;border:0")
    assert foreign.wait_report(lambda r: r.get("ready") == "frame-a"), app.stderr()
    foreign.start("frame-a", f"location = {json.dumps(foreign.url('/frame-b'))};")
    assert foreign.wait_report(lambda r: r.get("ready") == "frame-b"), app.stderr()
    foreign.start("frame-b", f"top.location = {json.dumps(foreign.url('/frame-a'))};")
    assert wait_until(lambda: foreign.count("/frame-a") == 2, 30), foreign.requests
    foreign.start("frame-b", "history.back();")
    assert wait_until(lambda: foreign.count("/frame-a") == 3, 30), foreign.requests
    release.set()
    app.wait_log("pages blocked from its place: 1")
    assert ask(rmm, "framed", "return location.pathname;") == {"ok": True, "value": "/framed"}
    assert app.logged('window rd-framed: page "Ad"') == 0, app.stderr()
