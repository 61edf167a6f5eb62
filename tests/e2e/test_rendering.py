"""Drawing in both rendering modes: with a DRI render node the web views keep
WebKit's default (accelerated compositing), without one they run with it off.
Either way WebGL, a 2D canvas, a video and a CSS animation must reach the
screen. The application's look at /dev/dri is steered by a preloaded shim
(libqx-fake-dri.so) that shows it a folder of the test's making instead."""

import struct
import subprocess

import pytest

from harness import BUILD_DIR, AppRun, screenshot, store, wait_until
from rmm_server import probe_page

FAKE_DRI = BUILD_DIR / "tests" / "e2e" / "libqx-fake-dri.so"

# Solid colours, far from anything else on the screen.
WEBGL = (0, 204, 0)
CANVAS = (255, 204, 0)
VIDEO = (255, 0, 255)
ANIM_A = (255, 0, 0)
ANIM_B = (0, 0, 255)
SIDE = 64


def solid_avi(rgb, side=SIDE, frames=20, fps=10) -> bytes:
    """An AVI of uncompressed 24-bit frames of one colour (no codec needed)."""
    r, g, b = rgb
    frame = bytes((b, g, r)) * (side * side)  # rows of 3*side bytes: a multiple of 4

    def chunk(tag, data):
        return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    def listing(kind, data):
        return chunk(b"LIST", kind + data)

    avih = struct.pack("<10I4I", 1_000_000 // fps, len(frame) * fps, 0, 0x10, frames, 0, 1, len(frame),
                       side, side, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, fps, 0, frames, len(frame),
                       0xFFFFFFFF, 0, 0, 0, side, side)
    strf = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(frame), 0, 0, 0, 0)
    hdrl = listing(b"hdrl", chunk(b"avih", avih) + listing(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_data = b"".join(chunk(b"00db", frame) for _ in range(frames))
    movi = listing(b"movi", movi_data)
    index = b"".join(struct.pack("<4sIII", b"00db", 0x10, 4 + i * (8 + len(frame)), len(frame))
                     for i in range(frames))
    body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


PAGE_JS = """
const S = %(side)d;
const css = document.createElement('style');
css.textContent = `body { margin: 0; background: #fff; }
  .tile { position: absolute; top: 20px; width: ${S}px; height: ${S}px; }
  @keyframes flip { 0%%, 49.9%% { background: rgb%(anim_a)s; } 50%%, 100%% { background: rgb%(anim_b)s; } }
  #anim { left: 320px; animation: flip 0.6s infinite; }`;
document.head.appendChild(css);
function tile(tag, left) {
  const el = document.createElement(tag);
  el.className = 'tile';
  el.style.left = left + 'px';
  if (tag === 'canvas') { el.width = S; el.height = S; }
  document.body.appendChild(el);
  return el;
}
const out = {};
// WebGL: cleared to one colour, read back.
const glCanvas = tile('canvas', 20);
const gl = glCanvas.getContext('webgl', {preserveDrawingBuffer: true});
if (gl) {
  gl.clearColor(%(webgl_f)s, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  const px = new Uint8Array(4);
  gl.readPixels(S / 2, S / 2, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
  out.webgl = Array.from(px.slice(0, 3));
  out.renderer = gl.getParameter(gl.RENDERER);
} else {
  out.webgl = null;
}
// 2D canvas.
const c2 = tile('canvas', 120).getContext('2d');
c2.fillStyle = 'rgb%(canvas)s';
c2.fillRect(0, 0, S, S);
out.canvas = Array.from(c2.getImageData(S / 2, S / 2, 1, 1).data.slice(0, 3));
// Video: played, then a frame drawn into a canvas and read back.
const video = tile('video', 220);
video.muted = true;
video.src = '/solid.avi';
out.video = await new Promise((resolve) => {
  const timer = setTimeout(() => resolve('timeout: readyState ' + video.readyState +
                                         (video.error ? ', error ' + video.error.code : '')), 15000);
  video.addEventListener('error', () => { clearTimeout(timer); resolve('error ' + video.error.code); });
  video.addEventListener('playing', () => {
    clearTimeout(timer);
    const c = document.createElement('canvas');
    c.width = S; c.height = S;
    const ctx = c.getContext('2d');
    ctx.drawImage(video, 0, 0, S, S);
    resolve(Array.from(ctx.getImageData(S / 2, S / 2, 1, 1).data.slice(0, 3)));
  });
  video.loop = true;
  video.play().catch((e) => resolve('play: ' + e));
});
tile('div', 320).id = 'anim';
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
report(out);
"""


def page_js() -> str:
    def triple(rgb):
        return "(%d, %d, %d)" % rgb
    return PAGE_JS % {"side": SIDE, "anim_a": triple(ANIM_A), "anim_b": triple(ANIM_B),
                      "webgl_f": ", ".join(f"{v / 255:.4f}" for v in WEBGL), "canvas": triple(CANVAS)}


def window_pixels(app, wid: str) -> dict[tuple[int, int, int], int]:
    """How many pixels of each of the test's colours the window shows."""
    raw = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"], env=app.env, capture_output=True,
                         check=True, timeout=60).stdout
    wanted = {WEBGL, CANVAS, VIDEO, ANIM_A, ANIM_B}
    counts = dict.fromkeys(wanted, 0)
    for i in range(0, len(raw) - 2, 3):
        px = (raw[i], raw[i + 1], raw[i + 2])
        if px in counts:
            counts[px] += 1
    return counts


def close_to(got, want, tolerance=3):
    return isinstance(got, list) and all(abs(a - b) <= tolerance for a, b in zip(got, want))


@pytest.mark.parametrize("node, policy", [(True, "the engine's default acceleration"),
                                          (False, "accelerated compositing off")],
                         ids=["render-node", "no-render-node"])
def test_webgl_canvas_video_and_animation_draw(desktop, rmm, tmp_path, node, policy):
    dri = tmp_path / "dri"
    dri.mkdir()
    if node:
        (dri / "renderD128").write_bytes(b"")  # opens; answers no DRM ioctl
    rmm.pages["/solid.avi"] = ("video/x-msvideo", solid_avi(VIDEO))
    rmm.pages["/dashboard"] = probe_page(page_js(), title="Drawing")
    store(desktop, "server_url", rmm.url())
    env = {"LD_PRELOAD": str(FAKE_DRI), "QX_TEST_DRI_DIR": str(dri), "G_MESSAGES_DEBUG": "qx-shell"}
    with AppRun(desktop, extra_env=env, keep_stdout=True) as app:
        report = rmm.wait_report(lambda r: "canvas" in r, timeout=60)
        assert report is not None, app.stderr()
        assert close_to(report["webgl"], WEBGL), report
        assert close_to(report["canvas"], CANVAS), report
        assert close_to(report["video"], VIDEO), report

        # On the screen: every tile in full, and the animation showing both
        # of its colours over time.
        wid = app.wait_window("Tolvarine Remote Desktop")
        seen = {}

        def all_drawn():
            counts = window_pixels(app, wid)
            for colour, n in counts.items():
                seen[colour] = max(seen.get(colour, 0), n)
            return all(seen[c] >= SIDE * SIDE * 0.9 for c in (WEBGL, CANVAS, VIDEO, ANIM_A, ANIM_B))

        assert wait_until(all_drawn, timeout=20, interval=0.15), seen
        screenshot(desktop, f"drawing-{'render-node' if node else 'no-render-node'}.png")
    # Debug lines go to stdout, which the application flushes as it ends.
    assert f"rendering: {policy}" in app.stderr(), app.stderr()
