"""The shell-open plug-in: which addresses reach the desktop's default
handler (a stand-in registered in the test's private home), and the link
rule on pages."""

import json
import subprocess
from pathlib import Path

from probe import page
from procs import wait_until  # tests/support, on the path through conftest.py

LOCAL = "page:index.html"
SENTINEL = "https://sentinel.test/last"


def settled_calls(opener, count, what):
    """The handler's calls once `count` have come and no handler started so
    far is still running (every launch went out before its call's reply)."""
    assert wait_until(lambda: len(opener.calls()) >= count and not opener.running(), 60), \
        f"the default handler was started {len(opener.calls())} times, waited for {count} ({what})"
    return opener.calls()


def test_open_hands_only_scoped_addresses_to_the_default_handler(run_probe, opener, tmp_path):
    marker = tmp_path / "touched"
    text_file = tmp_path / "notes.txt"
    text_file.write_text("a local file\n")
    allowed = ["https://example.test/page?q=1#top", "http://example.test/plain", "mailto:alice@example.test",
               "tel:0123456789", f"https://a$(touch {marker})"]
    refused = [f"file://{text_file}", "smb://server/share", "javascript:alert(1)", "ftp://example.test/file",
               "https://example.test/\n/etc/passwd", "https://example.test/\u0000.txt",
               "mailto:alice@example.test?attach=/etc/passwd", "HTTPS://example.test", "https://a"]
    html = page("""{
      main: async () => {
        const out = {};
        for (const address of %s) out[address] = await attempt('shell.open', { path: address });
        out.url_key = await attempt('shell.open', { url: 'https://example.test/url-key' });
        out.helper = await Q.shell.open('https://example.test/helper').then(() => 'ok', String);
        out.no_address = await attempt('shell.open', {});
        out.not_string = await attempt('shell.open', { path: 42 });
        out.sentinel = await attempt('shell.open', { path: '%s' });
        await report({ out });
      },
    }""" % (json.dumps(allowed + refused), SENTINEL))
    probe = run_probe(html, [("main", LOCAL)])

    out = probe.report("main", "out")["out"]
    for address in allowed:
        assert out[address] == {"ok": True, "value": None}, address
    for address in refused:
        result = out[address]
        assert result["ok"] is False, address
        assert result["error"].startswith("shell.open: "), result
        assert r"^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" in result["error"], result
    assert out["url_key"] == {"ok": True, "value": None}
    assert out["helper"] == "ok"
    assert out["no_address"]["ok"] is False and out["not_string"]["ok"] is False

    expected = allowed + ["https://example.test/url-key", "https://example.test/helper", SENTINEL]
    calls = settled_calls(opener, len(expected), "every allowed address")
    # One literal argument each, exactly the page's address: no shell ever
    # saw "$(touch ...)".
    assert sorted(calls) == sorted([a] for a in expected)
    assert not marker.exists()
    # The shell turns the engine's compositing off through its environment
    # where there is no GPU; the programs it starts for the desktop keep
    # theirs.
    assert set(opener.inherited()) == {None}


def test_link_rule_on_a_local_page(run_probe, opener, tls_listener):
    base = f"https://127.0.0.1:{tls_listener.port}"
    body = f"""
      <p><a id="blank" href="{base}/blank" target="_blank">blank</a></p>
      <p><a id="nested" href="{base}/nested" target="_blank"><span><b id="inner">nested</b></span></a></p>
      <p><a id="mail" href="mailto:bob@example.test" target="_BLANK">mail</a></p>
      <p><a id="ftp" href="ftp://127.0.0.1:{tls_listener.port}/file" target="_blank">ftp</a></p>
      <p><a id="empty" href="" target="_blank">empty</a></p>
      <p><a id="clicked" href="{base}/clicked" target="_blank"
            style="display:inline-block;width:200px;height:60px">pointer</a></p>
      <p><a id="same" href="{base}/same">same</a></p>
    """
    html = page("""{
      main: async () => {
        let prevented = null;
        window.addEventListener('click', (e) => { prevented = e.defaultPrevented; });
        // The pointer click comes from outside, through the X server.
        const pointer = new Promise((resolve) => window.addEventListener('click', (e) => {
          if (e.isTrusted) resolve({ prevented: e.defaultPrevented, target: e.target.id });
        }));
        const out = {};
        for (const id of ['blank', 'inner', 'mail', 'ftp', 'empty']) {
          prevented = null;
          document.getElementById(id).click();
          out[id] = prevented;
        }
        const box = document.getElementById('clicked').getBoundingClientRect();
        out.box = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
        out.origin = (await attempt('window.inner_position')).value;
        await report({ clicks: out });
        await report({ pointer: await pointer });
        await wait('navigate');
        document.getElementById('same').click();
      },
    }""", body=body)
    probe = run_probe(html, [("main", LOCAL)])

    clicks = probe.report("main", "clicks")["clicks"]
    # _blank web and mail links are taken from the web view...
    assert clicks["blank"] is True and clicks["inner"] is True and clicks["mail"] is True
    # ...anything else is left to it.
    assert clicks["ftp"] is False and clicks["empty"] is False

    # A real pointer click, through the window manager and the web view.
    x = clicks["origin"]["x"] + clicks["box"]["x"]
    y = clicks["origin"]["y"] + clicks["box"]["y"]
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=probe.env, check=True, timeout=30)
    assert probe.report("main", "pointer")["pointer"] == {"prevented": True, "target": "clicked"}

    # The four opens have been answered, so their handlers are started.
    probe.wait_log_count("window main: replied to shell.open", 4)
    calls = settled_calls(opener, 4, "the _blank links")
    assert sorted(calls) == sorted([[f"{base}/blank"], [f"{base}/nested"], ["mailto:bob@example.test"],
                                    [f"{base}/clicked"]])
    # None of them was loaded by the web view.
    assert tls_listener.hellos == []

    # Without a target the web view itself goes there (a TLS handshake
    # reaches the listener) and the handler is not started.
    probe.release("navigate")
    assert wait_until(lambda: tls_listener.hellos, 60)
    assert tls_listener.hellos and tls_listener.hellos[0][:1] == b"\x16"
    assert len(opener.calls()) == 4
