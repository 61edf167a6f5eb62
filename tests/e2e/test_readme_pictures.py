"""The pictures at the top of the README, taken on the test suite's private
display so they show what the application really draws: the connect page
of a first start, and a session window holding the keyboard over a server's
remote-screen page. Each lands in the test artifacts; with
QX_README_PICTURES=DIR (scripts/readme-pictures.sh sets it to docs/images)
also in DIR."""

import os
import shutil
import subprocess
from pathlib import Path

from harness import ARTIFACTS, AppRun, invoke, store
from rmm_server import control_page

MAIN_TITLE = "Tolvarine Remote Desktop"

# A stand-in for a remote screen: a desktop drawn on a canvas, as a web
# remote-desktop client draws the frames it receives.
REMOTE_SCREEN = """<!doctype html><html><head><meta charset="utf-8"><title>Machine 17</title>
<style>html,body{margin:0;height:100%;background:#1d2733;overflow:hidden}canvas{display:block}</style>
</head><body><canvas id="screen"></canvas><script>
const c = document.getElementById('screen');
c.width = innerWidth; c.height = innerHeight;
const g = c.getContext('2d');
const sky = g.createLinearGradient(0, 0, 0, c.height);
sky.addColorStop(0, '#2b5876'); sky.addColorStop(1, '#4e4376');
g.fillStyle = sky; g.fillRect(0, 0, c.width, c.height);
g.fillStyle = '#1f1f1f'; g.fillRect(0, c.height - 40, c.width, 40);
g.fillStyle = '#3c78d8'; g.fillRect(8, c.height - 32, 60, 24);
g.fillStyle = '#fff'; g.font = '14px sans-serif'; g.fillText('Start', 20, c.height - 15);
function win(x, y, w, h, title, lines) {
  g.fillStyle = '#f3f3f3'; g.fillRect(x, y, w, h);
  g.fillStyle = '#dcdcdc'; g.fillRect(x, y, w, 28);
  g.fillStyle = '#222'; g.font = '13px sans-serif'; g.fillText(title, x + 10, y + 19);
  g.fillStyle = '#333'; g.font = '13px monospace';
  lines.forEach((t, i) => g.fillText(t, x + 12, y + 52 + i * 20));
}
win(60, 50, 520, 300, 'Event Viewer', ['Information  Service Control Manager  7036',
  'Information  Windows Update           19', 'Warning      Disk                     153',
  'Information  Kernel-Power             109']);
win(420, 260, 460, 240, 'Administrator: PowerShell', ['PS C:\\\\> Get-Service spooler',
  'Status   Name      DisplayName', '------   ----      -----------', 'Running  spooler   Print Spooler',
  'PS C:\\\\> _']);
document.title = 'Machine 17';
</script></body></html>"""


def keep(app, window_id: str, name: str) -> Path:
    """Saves the window alone (frame included) once it has drawn what it was
    about to, to the artifacts and, when asked, to the README's folder."""
    app.wait_still(window_id)
    target = ARTIFACTS / "readme" / name
    target.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["import", "-window", window_id, "-frame", str(target)], env=app.env, check=True,
                   capture_output=True, timeout=60)
    wanted = os.environ.get("QX_README_PICTURES")
    if wanted:
        Path(wanted).mkdir(parents=True, exist_ok=True)
        shutil.copyfile(target, Path(wanted) / name)
    print(f"picture: {target}")
    return target


def test_the_readme_pictures(desktop, rmm):
    with AppRun(desktop) as app:
        window = app.wait_window(MAIN_TITLE)
        app.wait_page("main", MAIN_TITLE)
        keep(app, window, "connect-page.png")

    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    rmm.pages["/session/17"] = REMOTE_SCREEN
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        reply = invoke(rmm, "main", "open_rd_window",
                       {"label": "rd-17", "url": rmm.url("/session/17"), "title": "Machine 17"})
        assert reply["ok"], reply
        window = app.wait_window("Machine 17")
        app.click(window)
        app.wait_log("window rd-17: keyboard captured")
        keep(app, window, "session-window.png")
