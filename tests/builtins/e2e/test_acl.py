"""Which pages may call the shell's built-in commands: the application's
manifest, applied by the real shell."""

from probe import page

LOCAL = "page:index.html"


def test_local_page_in_main_reads_its_title_and_closes_its_window(run_probe):
    # `recent` keeps the application running once `main` is gone, and opens
    # a new `main` to show that the label was freed.
    html = page("""{
      main: async () => {
        await report({ title: await attempt('window.title') });
        await report({ closing: true });
        await attempt('window.close');
      },
      recent: async () => {
        await wait('main-closed');
        await report({ windows: await attempt('window.get_all_windows') });
        await report({ reopened: await attempt('webview.create_webview_window',
                                               { label: 'main', path: 'index.html', title: 'main again' }) });
      },
    }""")
    probe = run_probe(html, [("main", LOCAL), ("recent", LOCAL)])

    assert probe.report("main", "title")["title"] == {"ok": True, "value": "probe main"}
    assert probe.origin_of("main") == "local"
    probe.closed("main")
    probe.release("main-closed")
    assert probe.report("recent", "windows")["windows"] == {"ok": True, "value": ["recent"]}
    assert probe.report("recent", "reopened")["reopened"] == {"ok": True, "value": None}
    # The new window under the freed label runs the page again.
    probe.wait_for(lambda l: l.get("kind") == "report" and l.get("label") == "main"
                   and l["data"].get("title") == {"ok": True, "value": "main again"}, "the reopened main")


def test_remote_page_in_dashboard_gets_no_builtin_command(run_probe, page_server, opener, tls_listener):
    page_server.html = page(f"""{{
      '*': async () => {{
        const out = {{}};
        for (const name of ['window.close', 'window.title', 'path.join', 'event.listen', 'app.name'])
          out[name] = await attempt(name, {{ paths: [], event: 'x' }});
        out.open = await attempt('shell.open', {{ path: 'https://example.com/remote' }});
        out.helper = await Q.window.title().then(String, (e) => 'rejected: ' + e);
        out.ping = await attempt('probe_ping');
        // The link rule still runs: the navigation is suppressed and the
        // refused open call leaves no trace.
        let prevented = null;
        window.addEventListener('click', (e) => {{ prevented = e.defaultPrevented; }});
        document.getElementById('blank').click();
        out.blank_prevented = prevented;
        await report({{ results: out }});
      }},
    }}""", body=f'<a id="blank" href="https://127.0.0.1:{tls_listener.port}/remote-blank" target="_blank">x</a>')
    probe = run_probe("<!doctype html><title>unused</title>", [("dashboard", page_server.origin + "/probe.html")])

    results = probe.report("dashboard", "results")["results"]
    assert probe.origin_of("dashboard") == "remote"
    for name in ["window.close", "window.title", "path.join", "event.listen", "app.name"]:
        assert results[name] == {"ok": False, "error": f"Command {name} not allowed by ACL"}
    assert results["open"] == {"ok": False, "error": "Command shell.open not allowed by ACL"}
    assert results["helper"] == "rejected: Command window.title not allowed by ACL"
    # Application commands never consult the manifest.
    assert results["ping"] == {"ok": True, "value": "pong"}
    assert results["blank_prevented"] is True
    # Had window.close run, the page would have been gone before its report.
    assert not [l for l in probe.lines if l.get("kind") == "closed"]
    assert opener.calls() == []
    assert tls_listener.hellos == []


def test_operations_outside_the_manifest_are_refused_even_for_main(run_probe):
    refused = ["window.set_size", "window.minimize", "window.maximize", "window.set_title", "window.set_position",
               "window.destroy", "window.frobnicate", "webview.set_zoom", "webview.close", "app.hide", "app.exit",
               "shell.execute", "shell.spawn", "shell.kill", "shell.stdin_write"]
    # Granted, but the shell offers these groups to no page.
    unimplemented = ["menu.new", "tray.new", "image.new", "resources.close"]
    html = page("""{
      main: async () => {
        const out = {};
        for (const name of %s) out[name] = await attempt(name, { width: 10, height: 10 });
        out['window.title'] = await attempt('window.title');
        out['nosuch.group'] = await attempt('nosuch.group');
        await report({ results: out });
      },
    }""" % (refused + unimplemented))
    probe = run_probe(html, [("main", LOCAL)])

    results = probe.report("main", "results")["results"]
    for name in refused:
        assert results[name] == {"ok": False, "error": f"Command {name} not allowed by ACL"}, name
    for name in unimplemented:
        assert results[name] == {"ok": False, "error": f"Command {name} not found"}, name
    assert results["window.title"] == {"ok": True, "value": "probe main"}
    # Not a built-in group: an application command the handler does not know.
    assert results["nosuch.group"] == {"ok": False, "error": "Command nosuch.group not found"}


def test_window_labels_decide_for_local_pages(run_probe):
    admitted = ["dashboard", "rd-", "rd-42", "recent"]
    refused = ["foo", "Main", "RD-1"]
    html = page("""{
      '*': async () => {
        await report({ title: await attempt('window.title'), ping: await attempt('probe_ping') });
      },
    }""")
    probe = run_probe(html, [(label, LOCAL) for label in admitted + refused])

    for label in admitted:
        data = probe.report(label, "title")
        assert data["title"] == {"ok": True, "value": f"probe {label}"}, label
    for label in refused:
        data = probe.report(label, "title")
        assert data["title"] == {"ok": False, "error": "Command window.title not allowed by ACL"}, label
        # Application commands still work in a window the manifest knows nothing of.
        assert data["ping"] == {"ok": True, "value": "pong"}, label
