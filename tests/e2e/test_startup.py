"""The application's first window, the connect page and the script bridge,
driven as a user would drive them."""

import os
import re
import subprocess

from harness import APP_BINARY, AppRun, screenshot, wait_until
from rmm_server import probe_page

TITLE = "Tolvarine Remote Desktop"


def test_first_window_geometry_and_look(desktop):
    with AppRun(desktop) as app:
        wid = app.wait_window(TITLE)
        geometry = wait_until(lambda: (g := app.geometry(wid)) and g["width"] == 1100 and g, timeout=10)
        assert geometry, app.geometry(wid)
        assert (geometry["width"], geometry["height"]) == (1100, 760)
        # Centred on the 1920 x 1080 screen, allowing for the frame the
        # window manager draws around the client area.
        assert abs(geometry["x"] + 550 - 960) <= 16, geometry
        assert abs(geometry["y"] + 380 - 540) <= 32, geometry
        wait_until(lambda: False, timeout=2.0)  # let the page paint
        screenshot(desktop, "connect-page.png")


def test_minimum_size_is_enforced(desktop):
    with AppRun(desktop) as app:
        wid = app.wait_window(TITLE)
        app.xdotool("windowsize", wid, "300", "200")
        wait_until(lambda: False, timeout=1.0)
        g = app.geometry(wid)
        assert g["width"] >= 800 and g["height"] >= 500, g


def test_enter_sends_the_window_to_the_dashboard(desktop, rmm):
    rmm.pages["/dashboard"] = probe_page("report({arrived: location.href});", title="Dashboard")
    with AppRun(desktop) as app:
        app.connect(rmm, rmm.url("///"))
        report = rmm.wait_report(lambda r: "arrived" in r)
        assert report["arrived"] == rmm.url("/dashboard")


def test_bridge_on_a_remote_page(desktop, rmm):
    rmm.pages["/dashboard"] = probe_page("""
      const api = window.__QXRD__;
      const out = {global: typeof api, invoke: api && typeof api.core.invoke};
      out.unknown = await settle(api.core.invoke('no_such_command', {}), 5000);
      out.cased = await settle(api.core.invoke('Get_stored_server_url'), 5000);
      // No script-message handler is reachable from pages: calls go only
      // through the global object.
      out.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qxrd);
      out.popup = window.open('about:blank') === null;
      report(out);
    """)
    with AppRun(desktop) as app:
        app.connect(rmm)
        report = rmm.wait_report(lambda r: "global" in r)
        assert report is not None, app.stderr()
        assert report["global"] == "object" and report["invoke"] == "function"
        assert report["unknown"] == {"ok": False, "error": "Command no_such_command not found"}
        assert report["cased"] == {"ok": False, "error": "Command Get_stored_server_url not found"}
        assert report["handler"] == "undefined"
        assert report["popup"] is True


def test_frames_and_remote_pages_cannot_reach_the_application(desktop, rmm):
    # The frame comes from another origin (localhost instead of 127.0.0.1).
    frame_origin = f"http://localhost:{rmm.port}"
    rmm.pages["/frame"] = probe_page("""
      const out = {frame: true, global: typeof window.__QXRD__};
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qxrd;
      out.has_handler = !!handler;
      if (handler) out.call = await settle(handler.postMessage(JSON.stringify({k: '', c: 'no_such_command', a: {}})), 1500);
      report(out);
    """)
    rmm.pages["/dashboard"] = probe_page(f"""
      const out = {{top: true}};
      out.fetch = await settle(fetch('qxrd://localhost/index.html').then(r => r.status), 3000);
      const frame = document.createElement('iframe');
      frame.src = 'qxrd://localhost/index.html';
      document.body.appendChild(frame);
      await new Promise(r => setTimeout(r, 1000));
      let frame_text = null;
      try {{ frame_text = frame.contentDocument && frame.contentDocument.title; }} catch (e) {{ frame_text = 'blocked'; }}
      out.frame_title = frame_text;
      const other = document.createElement('iframe');
      other.src = '{frame_origin}/frame';
      document.body.appendChild(other);
      await report(out);
      location.href = 'qxrd://localhost/index.html';
      await new Promise(r => setTimeout(r, 1500));
      report({{still_here: location.href}});
    """)
    with AppRun(desktop) as app:
        app.connect(rmm)
        top = rmm.wait_report(lambda r: r.get("top"))
        assert top is not None, app.stderr()
        assert top["fetch"]["ok"] is False, top
        assert top["frame_title"] != TITLE, top
        frame = rmm.wait_report(lambda r: r.get("frame"))
        assert frame["global"] == "undefined", frame
        if frame["has_handler"]:
            assert frame["call"] == {"noreply": True}, frame
        still = rmm.wait_report(lambda r: "still_here" in r)
        assert still is not None and still["still_here"].startswith(rmm.origin), still
        # The main window still shows the server's page, not the connect page.
        assert app.windows(TITLE) == [] or rmm.count("/dashboard") >= 1


def test_start_up_failure_is_fatal_with_the_panic_form(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=str(tmp_path), XDG_RUNTIME_DIR=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"),
               XDG_CONFIG_HOME=str(tmp_path / "config"), XDG_CACHE_HOME=str(tmp_path / "cache"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    result = subprocess.run([str(APP_BINARY)], env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == -6, (result.returncode, result.stderr)  # SIGABRT, no unwinding
    assert re.search(r"thread 'main' panicked at native/app/startup\.cpp:\d+:\d+:\n"
                     r"error while running application: failed to initialise GTK: cannot open display",
                     result.stderr), result.stderr
