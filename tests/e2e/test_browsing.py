"""What a browser tab offers a page, in the application's windows: the
clipboard, fullscreen, zoom, sign-in pop-ups and video. The configured
server's pages get the clipboard and pop-ups; other pages keep WebKit's
defaults."""

import json
import shutil
import subprocess

import pytest

from harness import invoke, screenshot, wait_until
from rmm_server import REPORT_JS, control_page

SCREEN = {"width": 1920, "height": 1080}


def readies(server, channel):
    return sum(1 for r in list(server.reports) if r.get("ready") == channel)


def open_page(app, rmm, server, channel, title, label=None):
    """Opens a control page of `server` on `channel` in a session window;
    its X window id."""
    server.pages[f"/{channel}"] = control_page(channel, title)
    before = readies(server, channel)
    reply = invoke(rmm, "main", "open_rd_window",
                   {"label": label or f"rd-{channel}", "url": server.url(f"/{channel}"), "title": title})
    assert reply["ok"], reply
    # From its report on, the channel's jobs go to the new page (not to one
    # that was on the channel before).
    assert wait_until(lambda: readies(server, channel) > before, 30), app.stderr()
    return app.wait_window(title)


def painted(server, channel):
    """Waits until the page on `channel` has drawn two more frames."""
    assert server.run(channel, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")["ok"]


# ---- clipboard ------------------------------------------------------------------

DESKTOP_TEXT = "copied on the desktop"


@pytest.fixture
def clipboard(desktop):
    """Puts DESKTOP_TEXT on the clipboard as a desktop program does (as
    text/plain, which WebKit asks for); gives a function that reads the
    clipboard's text/plain."""
    xclip = ["xclip", "-selection", "clipboard", "-target", "text/plain"]
    # xclip holds the text until a page writes the clipboard (then it ends).
    holder = subprocess.Popen([*xclip, "-quiet"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=desktop.env)
    try:
        holder.stdin.write(DESKTOP_TEXT.encode())
        holder.stdin.close()
        paste = lambda: subprocess.run([*xclip, "-o"], env=desktop.env, capture_output=True, text=True,
                                       timeout=10).stdout
        assert wait_until(lambda: paste() == DESKTOP_TEXT, 10)
        yield paste
    finally:
        if holder.poll() is None:
            holder.terminate()
            holder.wait(10)


CLIPBOARD_ON_CLICK = """
document.onclick = async () => {
  const read = await settle(navigator.clipboard.readText(), 5000);
  const wrote = await settle(navigator.clipboard.writeText(%s), 5000);
  report({clicked: location.origin, read, wrote});
};
return true;
"""


@pytest.mark.parametrize("where", ["server", "foreign"])
def test_only_the_servers_pages_read_the_clipboard(desktop, rmm, foreign, signed_in, clipboard, where):
    server = rmm if where == "server" else foreign
    wid = open_page(signed_in, rmm, server, "clip", "Clipboard")
    assert server.run("clip", CLIPBOARD_ON_CLICK % json.dumps(f"written by the {where} page"))["ok"]
    signed_in.click(wid)
    got = server.wait_report(lambda r: "clicked" in r)
    assert got, signed_in.stderr()
    if where == "server":
        assert got["read"] == {"ok": True, "value": DESKTOP_TEXT}, got
        assert got["wrote"]["ok"], got
        assert clipboard() == "written by the server page"
    else:
        # Refused without a prompt: no window asks the user.
        assert not got["read"].get("ok") and "NotAllowedError" in got["read"].get("error", ""), got
        assert signed_in.windows_matching(".*[Pp]aste.*") == []


def test_a_foreign_frame_inside_a_server_page_gets_no_clipboard_or_notifications(desktop, rmm, foreign, signed_in,
                                                                                 clipboard):
    foreign.pages["/frame"] = ("<!doctype html><body style='margin:0;height:100vh'><script>" + REPORT_JS +
                               "document.onclick = async () => {"
                               "  const opened = window.open('/elsewhere') !== null;"
                               "  const pasted = document.execCommand('paste');"
                               "  const notifications = await Notification.requestPermission();"
                               "  report({frame_read: await settle(navigator.clipboard.readText(), 5000),"
                               "          opened, pasted, notifications});"
                               "};</script></body>")
    wid = open_page(signed_in, rmm, rmm, "framed", "Framed")
    js = f"""
      document.body.style.margin = '0';
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(foreign.url('/frame'))};
      frame.style = 'position:fixed;inset:0;width:100vw;height:100vh;border:0';
      document.body.appendChild(frame);
      await new Promise(r => frame.onload = r);
      return true;
    """
    assert rmm.run("framed", js)["ok"]
    signed_in.click(wid)
    got = foreign.wait_report(lambda r: "frame_read" in r)
    assert got, signed_in.stderr()
    assert not got["frame_read"].get("ok") and "NotAllowedError" in got["frame_read"]["error"], got
    assert got["pasted"] is False, got
    assert got["notifications"] == "denied", got
    # The engine does not say which frame asks for a window: the click in the
    # window opens one, as in a browser (test_frames_security: one a click).
    assert got["opened"] is True, got


# ---- fullscreen -------------------------------------------------------------------

FULLSCREEN_ON_CLICK = """
document.onclick = () => document.documentElement.requestFullscreen().catch(e => report({refused: String(e)}));
document.onfullscreenchange = () => report({fullscreen: !!document.fullscreenElement, width: innerWidth,
                                            height: innerHeight});
return true;
"""


def covers_screen(geometry):
    return geometry["x"] == 0 and geometry["y"] == 0 and geometry["width"] == SCREEN["width"] and \
        geometry["height"] == SCREEN["height"]


def test_fullscreen_from_the_page_and_from_f11(desktop, rmm, signed_in):
    app = signed_in
    wid = open_page(app, rmm, rmm, "full", "Full screen")
    normal = app.geometry(wid)
    assert not covers_screen(normal)
    size = lambda: {k: app.geometry(wid)[k] for k in ("width", "height")}
    normal_size = {k: normal[k] for k in ("width", "height")}
    assert rmm.run("full", FULLSCREEN_ON_CLICK)["ok"]

    # The page asks (on a click); Escape leaves.
    app.click(wid)
    assert wait_until(lambda: covers_screen(app.geometry(wid)), 15), app.geometry(wid)
    assert rmm.wait_report(lambda r: r.get("fullscreen") is True)
    # The page lays itself out for the screen (the change event may come
    # before the resize on a loaded machine).
    page = lambda: rmm.run("full", "return [innerWidth, innerHeight, !!document.fullscreenElement];")["value"]
    assert wait_until(lambda: page() == [SCREEN["width"], SCREEN["height"], True], 10), page()
    painted(rmm, "full")  # at its new size
    screenshot(desktop, "fullscreen-element.png")
    app.key("Escape")
    assert wait_until(lambda: size() == normal_size, 15), app.geometry(wid)
    assert rmm.wait_report(lambda r: r.get("fullscreen") is False)

    # F11 toggles the window, whatever the page.
    app.key("F11")
    assert wait_until(lambda: covers_screen(app.geometry(wid)), 15), app.geometry(wid)
    painted(rmm, "full")
    screenshot(desktop, "fullscreen-f11.png")
    app.key("F11")
    assert wait_until(lambda: size() == normal_size, 15), app.geometry(wid)

    # F11 also ends the page's fullscreen.
    before = sum(1 for r in rmm.reports if r.get("fullscreen") is False)
    app.click(wid)
    assert wait_until(lambda: covers_screen(app.geometry(wid)), 15)
    app.key("F11")
    assert wait_until(lambda: size() == normal_size, 15), app.geometry(wid)
    assert wait_until(lambda: sum(1 for r in rmm.reports if r.get("fullscreen") is False) > before, 10)
    assert not [r for r in rmm.reports if "refused" in r]


# ---- zoom --------------------------------------------------------------------------------


def test_zoom_keys_and_the_zoom_kept_per_label(desktop, rmm, signed_in):
    app = signed_in
    wid = open_page(app, rmm, rmm, "zoom", "Zoomed")
    view = lambda: rmm.run("zoom", "return [innerWidth, devicePixelRatio];")["value"]
    main_before = rmm.run("main", "return innerWidth;")["value"]
    width, _ = view()
    near = lambda factor: lambda: abs(view()[0] - width / factor) <= 2

    app.activate(wid)
    app.key("ctrl+plus")
    assert wait_until(near(1.1), 10), (view(), width)
    app.key("ctrl+plus")
    assert wait_until(near(1.25), 10), (view(), width)
    app.key("ctrl+minus")
    assert wait_until(near(1.1), 10), (view(), width)

    # A new document in the window keeps it.
    count = readies(rmm, "zoom")
    assert rmm.run("zoom", "setTimeout(() => location.reload(), 50); return true;")["ok"]
    assert wait_until(lambda: readies(rmm, "zoom") > count, 30)
    assert wait_until(near(1.1), 10), (view(), width)

    # So does a new window of the same label.
    app.close_window(wid)
    assert wait_until(lambda: not app.windows("Zoomed"), 15)
    wid = open_page(app, rmm, rmm, "zoom", "Zoomed")
    assert wait_until(near(1.1), 10), (view(), width)

    app.activate(wid)
    app.key("ctrl+0")
    assert wait_until(near(1.0), 10), (view(), width)
    app.key("ctrl+minus")
    assert wait_until(near(0.9), 10), (view(), width)
    # Another label is not affected.
    assert rmm.run("main", "return innerWidth;")["value"] == main_before


# ---- sign-in pop-ups -----------------------------------------------------------------

# In the opener: answers the pop-up's message, and opens the pop-up on a
# click. Without a click window.open gives nothing (the pop-up blocker).
OPENER_JS = """
window.addEventListener('message', (e) => {
  report({opener_got: e.data, from: e.origin});
  if (e.data === 'signed-in') e.source.postMessage('welcome', '*');
});
document.onclick = () => {
  window.signin = window.open(%(url)s, 'signin', 'width=520,height=420');
  report({opened: window.signin !== null});
};
return window.open(%(url)s) === null;
"""

SIGN_IN_PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>Sign in</title></head>
<body style='background:#dfe8f5;font:20px sans-serif'><h1>Sign in</h1><p>Signing you in&hellip;</p>
<script>""" + REPORT_JS + """
(async () => {
  const api = window.__QXRD__;
  const call = api ? await settle(api.core.invoke('get_stored_server_url'), 5000) : 'no bridge';
  window.addEventListener('message', async (e) => {
    await report({popup_got: e.data});
    if (e.data === 'close') window.close();
  });
  await report({popup: location.pathname, opener: !!window.opener, call});
  window.opener.postMessage('signed-in', '*');
})();
</script></body></html>"""


@pytest.mark.parametrize("provider", ["server", "foreign"], ids=["same-origin-sso", "foreign-identity-provider"])
def test_a_server_page_opens_a_sign_in_pop_up(desktop, rmm, foreign, signed_in, provider):
    app = signed_in
    idp = rmm if provider == "server" else foreign
    idp.pages["/sso"] = SIGN_IN_PAGE
    opener = open_page(app, rmm, rmm, "opener", "Opener")
    url = "/sso" if provider == "server" else idp.url("/sso")
    assert rmm.run("opener", OPENER_JS % {"url": json.dumps(url)}) == {"ok": True, "value": True}
    assert idp.count("/sso") == 0

    app.click(opener)
    assert rmm.wait_report(lambda r: "opened" in r) == {"opened": True}
    assert idp.wait_request("/sso"), app.stderr()
    popup = app.wait_window("Sign in")
    geometry = app.geometry(popup)
    assert (abs(geometry["width"] - 520), abs(geometry["height"] - 420)) <= (2, 2), geometry

    loaded = idp.wait_report(lambda r: "popup" in r)
    # The bridge judges the pop-up's page like any other: only the server's
    # origin may call.
    expected_call = {"ok": True, "value": rmm.url()} if provider == "server" else \
        {"ok": False, "error": "Command get_stored_server_url not allowed by ACL"}
    assert loaded == {"popup": "/sso", "opener": True, "call": expected_call}, (loaded, app.stderr())
    assert rmm.wait_report(lambda r: "opener_got" in r) == {"opener_got": "signed-in", "from": idp.origin}
    assert idp.wait_report(lambda r: r.get("popup_got") == "welcome")
    screenshot(desktop, f"sign-in-pop-up-{provider}.png")

    assert rmm.run("opener", "window.signin.postMessage('close', '*'); return true;")["ok"]
    assert wait_until(lambda: not app.windows("Sign in"), 15), "window.close() left the pop-up open"
    assert rmm.run("opener", "return window.signin.closed;") == {"ok": True, "value": True}
    assert app.alive() and app.windows("Opener")


def test_other_pages_open_no_pop_up(desktop, rmm, foreign, signed_in):
    app = signed_in
    foreign.pages["/sso"] = SIGN_IN_PAGE
    wid = open_page(app, rmm, foreign, "elsewhere", "Elsewhere")
    assert foreign.run("elsewhere", OPENER_JS % {"url": json.dumps("/sso")})["ok"]
    app.click(wid)
    assert foreign.wait_report(lambda r: "opened" in r) == {"opened": False}
    # Give a window that should not come the time to come.
    assert not wait_until(lambda: foreign.count("/sso") or app.windows("Sign in"), 3)


# ---- video -------------------------------------------------------------------------------

CLIPS = {
    "h264": ("video/mp4", 'video/mp4; codecs="avc1.42E01E"', "avc1.42E01E",
             "openh264enc ! h264parse ! mp4mux faststart=true"),
    "vp8": ("video/webm", 'video/webm; codecs="vp8"', "vp8", "vp8enc ! webmmux"),
}

PLAY_JS = """
const video = document.createElement('video');
video.muted = true;
video.src = %(src)s;
document.body.appendChild(video);
// Frames decoded and shown, told apart by their pixels (the clip's ball
// moves every frame): drawn into a canvas as playback goes, whatever the
// rendering mode.
const canvas = document.createElement('canvas');
canvas.width = 320;
canvas.height = 240;
const context = canvas.getContext('2d', {willReadFrequently: true});
const seen = new Set();
const sample = () => {
  if (video.readyState < 2) return;
  context.drawImage(video, 0, 0);
  const pixels = context.getImageData(0, 0, 320, 240).data;
  let hash = 0;
  for (let i = 0; i < pixels.length; i += 31) hash = (hash * 33 + pixels[i]) | 0;
  seen.add(hash);
};
let failed = null;
video.onerror = () => { failed = video.error ? video.error.message || String(video.error.code) : 'error'; };
video.play().catch(e => { failed = String(e); });
// Until the clip ends or has shown most of its 30 frames (the end of a clip
// is not always announced in time on a loaded machine).
for (let waited = 0; waited < 20000 && !failed && !video.ended && seen.size < 20; waited += 10) {
  sample();
  await new Promise(r => setTimeout(r, 10));
}
const webcodecs = window.VideoDecoder
    ? (await VideoDecoder.isConfigSupported({codec: %(codec)s})).supported : 'no VideoDecoder';
return {failed, painted: seen.size, width: video.videoWidth, canPlay: video.canPlayType(%(type)s), webcodecs};
"""


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    if not shutil.which("gst-launch-1.0"):
        pytest.fail("gst-launch-1.0 is missing: run scripts/install-deps.sh")
    folder = tmp_path_factory.mktemp("clips")
    made = {}
    for name, (_, _, _, encode) in CLIPS.items():
        path = folder / name
        pipeline = (f"videotestsrc pattern=ball num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
                    f"videoconvert ! {encode} ! filesink location={path}")
        subprocess.run(["gst-launch-1.0", "-q", *pipeline.split()], check=True, timeout=120,
                       capture_output=True)
        made[name] = path.read_bytes()
    return made


@pytest.mark.parametrize("clip", list(CLIPS))
def test_a_session_page_decodes_video(desktop, rmm, signed_in, clips, clip):
    content_type, type_string, codec, _ = CLIPS[clip]
    rmm.files[f"/clip-{clip}"] = (content_type, clips[clip])
    open_page(signed_in, rmm, rmm, "video", "Session video")
    result = rmm.run("video", PLAY_JS % {"src": json.dumps(f"/clip-{clip}"), "codec": json.dumps(codec),
                                         "type": json.dumps(type_string)}, timeout=60)
    assert result["ok"], result
    played = result["value"]
    assert played["failed"] is None, played
    assert played["width"] == 320, played
    # 30 different frames in the clip; sampling on a loaded machine misses
    # some. (WebKitGTK's getVideoPlaybackQuality counts nothing here, and
    # without accelerated compositing no frame callback runs.)
    assert played["painted"] >= 10, played
    assert played["canPlay"] == "probably", played
    assert played["webcodecs"] is True, played


def test_a_blank_link_on_a_server_page_still_opens_no_window(desktop, rmm, signed_in):
    # Links aimed at a new window keep their rule: http(s) ones go to the
    # desktop (refused for server pages), the rest open nothing.
    app = signed_in
    wid = open_page(app, rmm, rmm, "links", "Links")
    js = """
      const link = document.createElement('a');
      link.href = '/linked';
      link.target = '_blank';
      link.textContent = 'linked';
      link.style = 'position:fixed;inset:0;display:block';
      document.body.appendChild(link);
      return true;
    """
    assert rmm.run("links", js)["ok"]
    app.click(wid)
    assert not wait_until(lambda: rmm.count("/linked") or app.windows_matching("popup.*|stand-in"), 3)
