"""The window, webview, app and path groups, as a local page in an admitted
window sees them."""

import re

from probe import page

LOCAL = "page:index.html"

STATE_QUERIES = ["is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_fullscreen",
                 "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible"]


def ok(value):
    return {"ok": True, "value": value}


def test_window_queries_and_operations(run_probe):
    html = page("""{
      main: async () => {
        const q = {};
        for (const name of ['title', 'inner_size', 'outer_size', 'inner_position', 'outer_position', 'scale_factor',
                            'theme', 'get_all_windows', 'available_monitors', 'primary_monitor', 'current_monitor',
                            'cursor_position', ...%s])
          q[name] = await attempt('window.' + name);
        q.other_title = await attempt('window.title', { label: 'rd-1' });
        q.helper_title = await Q.window.title('rd-1');
        q.missing = await attempt('window.title', { label: 'nope' });
        q.bad_label = await attempt('window.title', { label: 7 });
        q.bytes = await attempt('window.title', new Uint8Array([1, 2]));
        q.on_screen = await attempt('window.monitor_from_point', { x: 10, y: 10 });
        q.off_screen = await attempt('window.monitor_from_point', { x: -5000, y: -5000 });
        q.no_point = await attempt('window.monitor_from_point', {});
        await report({ queries: q });

        const ops = {};
        ops.hide = await attempt('window.hide', { label: 'rd-1' });
        ops.hidden = await attempt('window.is_visible', { label: 'rd-1' });
        ops.focus_hidden = await attempt('window.set_focus', { label: 'rd-1' });
        ops.show = await attempt('window.show', { label: 'rd-1' });
        ops.shown = await attempt('window.is_visible', { label: 'rd-1' });
        ops.focus = await attempt('window.set_focus', { label: 'rd-1' });
        ops.focused = await until('window.is_focused', { label: 'rd-1' }, true);
        ops.maximize = await attempt('window.toggle_maximize');
        ops.maximized = await until('window.is_maximized', {}, true);
        ops.unmaximize = await attempt('window.toggle_maximize');
        ops.unmaximized = await until('window.is_maximized', {}, false);
        await report({ ops });
      },
    }""" % STATE_QUERIES)
    probe = run_probe(html, [("main", LOCAL), ("rd-1", LOCAL)])

    q = probe.report("main", "queries")["queries"]
    assert q["title"] == ok("probe main")
    assert q["inner_size"] == ok({"width": 640, "height": 480})
    # The window manager's frame is part of the outer rectangle.
    outer, inner = q["outer_size"]["value"], q["inner_size"]["value"]
    assert outer["width"] >= inner["width"] and outer["height"] > inner["height"]
    outer_pos, inner_pos = q["outer_position"]["value"], q["inner_position"]["value"]
    assert outer_pos["x"] <= inner_pos["x"] and outer_pos["y"] < inner_pos["y"]
    assert q["scale_factor"] == ok(1)
    assert q["theme"]["value"] in ("light", "dark")
    assert q["get_all_windows"] == ok(["main", "rd-1"])
    monitors = q["available_monitors"]["value"]
    assert len(monitors) >= 1
    screen = monitors[0]
    assert set(screen) == {"name", "size", "position", "scaleFactor"}
    assert screen["size"] == {"width": 1920, "height": 1080} and screen["position"] == {"x": 0, "y": 0}
    assert q["current_monitor"] == ok(screen)
    assert q["primary_monitor"]["value"] in (None, screen)
    assert set(q["cursor_position"]["value"]) == {"x", "y"}
    assert q["is_visible"] == ok(True) and q["is_resizable"] == ok(True) and q["is_decorated"] == ok(True)
    assert q["is_closable"] == ok(True) and q["is_enabled"] == ok(True) and q["is_maximizable"] == ok(True)
    assert q["is_minimizable"] == ok(True)
    for name in ["is_always_on_top", "is_fullscreen", "is_maximized", "is_minimized"]:
        assert q[name] == ok(False), name
    assert q["other_title"] == ok("probe rd-1")
    assert q["helper_title"] == "probe rd-1"
    assert q["missing"] == {"ok": False, "error": "window.title: window `nope` not found"}
    assert q["bad_label"] == {"ok": False, "error": "window.title: `label` must be a string"}
    assert q["bytes"] == {"ok": False, "error": "window.title: the arguments must be a JSON object, not bytes"}
    assert q["on_screen"] == ok(screen)
    assert q["off_screen"] == ok(None)
    assert q["no_point"] == {"ok": False, "error": "window.monitor_from_point: `x` must be an integer"}

    ops = probe.report("main", "ops")["ops"]
    assert ops["hide"] == ok(None) and ops["hidden"] == ok(False)
    assert ops["focus_hidden"] == {"ok": False, "error": "window `rd-1` is hidden"}
    assert ops["show"] == ok(None) and ops["shown"] == ok(True)
    assert ops["focus"] == ok(None) and ops["focused"] == ok(True)
    assert ops["maximize"] == ok(None) and ops["maximized"] == ok(True)
    assert ops["unmaximize"] == ok(None) and ops["unmaximized"] == ok(False)


def test_webview_group_lists_measures_and_creates_windows(run_probe):
    html = page("""{
      main: async () => {
        const out = {};
        out.all = await attempt('webview.get_all_webviews');
        out.size = await attempt('webview.size');
        out.position = await attempt('webview.position');
        out.devtools = await attempt('webview.toggle_devtools');
        out.created = await attempt('webview.create_webview_window',
                                    { label: 'rd-7', path: 'index.html', title: 'seven', width: 500, height: 400 });
        out.duplicate = await attempt('webview.create_webview_window', { label: 'rd-7' });
        out.bad_label = await attempt('webview.create_webview_window', { label: 'no spaces' });
        out.file_url = await attempt('webview.create_webview_window', { label: 'rd-8', url: 'file:///etc/passwd' });
        out.both = await attempt('webview.create_webview_window', { label: 'rd-9', url: 'https://x.test', path: 'a' });
        out.too_wide = await attempt('webview.create_webview_window', { label: 'rd-9', width: 0 });
        await report({ webview: out });
      },
      'rd-7': async () => {
        await report({ seven: { title: await attempt('window.title'), size: await attempt('window.inner_size') } });
      },
    }""")
    probe = run_probe(html, [("main", LOCAL)])

    out = probe.report("main", "webview")["webview"]
    assert out["all"] == ok([{"label": "main", "windowLabel": "main"}])
    assert out["size"] == ok({"width": 640, "height": 480})
    assert out["position"] == ok({"x": 0, "y": 0})
    # Only debug builds carry the inspector.
    assert out["devtools"] == ok(None) or out["devtools"] == {
        "ok": False, "error": "webview.toggle_devtools: the developer tools exist in debug builds only"}
    assert out["created"] == ok(None)
    assert out["duplicate"] == {"ok": False, "error": "a window with label `rd-7` already exists"}
    assert out["bad_label"]["ok"] is False and "invalid" in out["bad_label"]["error"]
    assert out["file_url"] == {"ok": False,
                               "error": "webview.create_webview_window: `url` must be an http:// or https:// address"}
    assert out["both"]["ok"] is False and "not both" in out["both"]["error"]
    assert out["too_wide"]["ok"] is False and "`width`" in out["too_wide"]["error"]
    seven = probe.report("rd-7", "seven")["seven"]
    assert seven == {"title": ok("seven"), "size": ok({"width": 500, "height": 400})}


def test_app_and_path_groups(run_probe, home):
    html = page("""{
      main: async () => {
        const out = {};
        for (const name of ['name', 'version', 'identifier', 'shell_version', 'bundle_type'])
          out[name] = await attempt('app.' + name);
        out.listener = await attempt('app.register_listener', { event: 'exit' });
        out.removed = await attempt('app.remove_listener', { id: out.listener.value });
        out.removed_again = await attempt('app.remove_listener', { id: out.listener.value });
        out.join = await attempt('path.join', { paths: ['a', '', '../b', 'c/'] });
        out.join_helper = await Q.path.join('/x', 'y', '..', 'z');
        out.resolve = await attempt('path.resolve', { paths: ['/srv', 'a/./b', '..'] });
        out.basename = await Q.path.basename('/a/b.txt', '.txt');
        out.dirname = await Q.path.dirname('/a/b/');
        out.extname = await Q.path.extname('x.tar.gz');
        out.is_absolute = await Q.path.is_absolute('rel/x');
        out.normalize = await Q.path.normalize('/a//b/../c/.');
        out.home = await Q.path.resolve_directory('home', 'docs/../notes.txt');
        out.app_data = await Q.path.resolve_directory('app_data');
        out.unknown_dir = await attempt('path.resolve_directory', { directory: 'nowhere' });
        out.absolute_in_dir = await attempt('path.resolve_directory', { directory: 'home', path: '/etc' });
        out.not_list = await attempt('path.join', { paths: 'a/b' });
        out.no_path = await attempt('path.basename', {});
        await report({ out });
      },
    }""")
    probe = run_probe(html, [("main", LOCAL)])

    out = probe.report("main", "out")["out"]
    assert out["name"] == ok("QX Remote Desktop")
    assert out["version"] == ok("0.1.0")
    assert out["identifier"] == ok("com.tolvarine.qxrd")
    assert re.fullmatch(r"\d+\.\d+\.\d+", out["shell_version"]["value"])
    assert out["bundle_type"] == ok(None)
    assert isinstance(out["listener"]["value"], int)
    assert out["removed"] == ok(None) and out["removed_again"] == ok(None)
    assert out["join"] == ok("b/c/")
    assert out["join_helper"] == "/x/z"
    assert out["resolve"] == ok("/srv/a")
    assert out["basename"] == "b" and out["dirname"] == "/a" and out["extname"] == ".gz"
    assert out["is_absolute"] is False
    assert out["normalize"] == "/a/c"
    assert out["home"] == home["HOME"] + "/notes.txt"
    assert out["app_data"] == home["XDG_DATA_HOME"] + "/com.tolvarine.qxrd"
    assert out["unknown_dir"] == {"ok": False, "error": "path.resolve_directory: unknown directory `nowhere`"}
    assert out["absolute_in_dir"] == {"ok": False,
                                      "error": "path.resolve_directory: `path` must be relative to the directory"}
    assert out["not_list"] == {"ok": False, "error": "path.join: `paths` must be an array of strings"}
    assert out["no_path"] == {"ok": False, "error": "path.basename: `path` must be a string"}


def test_a_window_closing_itself_gets_the_reply_first(run_probe, page_server):
    # The closing page may be gone before its own code reads the reply: the
    # shell's debug lines tell in which order the reply and the window's end
    # went out. The reply's value is read where the caller stays: the main
    # window closing another one.
    html = page("""{
      main: async () => {
        await wait('close-other');
        await report({ other: await attempt('window.close', { label: 'rd-2' }) });
      },
      'rd-1': async () => {
        const server = await wait('server');
        // Synchronous: on the server before the page asks for its end (the
        // answer is another origin's, which the page may not read).
        const before = new XMLHttpRequest();
        before.open('GET', server + '/before-close', false);
        try { before.send(); } catch (e) {}
        await attempt('window.close');
      },
    }""")
    probe = run_probe(html, [("main", LOCAL), ("rd-1", LOCAL), ("rd-2", LOCAL)])

    probe.release("server", page_server.origin)
    probe.closed("rd-1")
    closed = probe.logged("window rd-1: closed")
    replied = probe.logged("window rd-1: replied to window.close")
    assert replied < closed, "\n".join(l["text"] for l in probe.lines if l.get("kind") == "log")
    assert "/before-close" in page_server.paths

    probe.release("close-other")
    assert probe.report("main", "other")["other"] == ok(None)
    probe.closed("rd-2")
    assert probe.logged("window rd-2: closed") > probe.logged("window main: replied to window.close")
