"""Every document that becomes a window's current one gets its own verdict,
however it got there: a page shown again from the back/forward cache, a page
in which no script runs, a page its server sandboxed into an opaque origin.
What a window may do (calls, downloads, notifications) follows the document
it shows, never the one before."""

import json

import pytest

from harness import invoke, lookup, wait_until
from rmm_server import control_page, probe_page
from test_downloads import attachment, files, folder, notifications, notify_on_click  # noqa: F401  (fixtures)

ACL = "Command {} not allowed by ACL"


@pytest.fixture
def signed_in(notifications, folder, signed_in):  # noqa: F811
    """The signed-in application, started once the stand-in notification
    service and the download folder are in place."""
    return signed_in


def with_headers(body: str, **headers):
    """An HTML page answered with extra response headers."""
    data = body.encode()

    def answer(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(data)))
        for name, value in headers.items():
            handler.send_header(name.replace("_", "-"), value)
        handler.end_headers()
        handler.wfile.write(data)
    return answer


def open_window(rmm, label, url, title):
    assert invoke(rmm, "main", "open_rd_window", {"label": label, "url": url, "title": title}) == \
        {"ok": True, "value": None}


def leave_for(server, channel, url):
    """The page on `channel` notes when it is shown again from the cache,
    then navigates to `url` (once its job has reported: a navigation stops
    the page's loads)."""
    js = (f"addEventListener('pageshow', e => report({{shown: {json.dumps(channel)}, persisted: e.persisted}}));"
          f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 300);")
    assert server.run(channel, js)["ok"]


def step_back(server, channel):
    assert server.run(channel, "setTimeout(() => history.back(), 300);")["ok"]


def shown_from_cache(server, channel):
    report = server.wait_report(lambda r: r.get("shown") == channel)
    assert report, f"the page on {channel!r} was never shown again"
    # Loaded afresh, the page would be a new document, judged like any.
    assert report["persisted"], "the page was loaded again instead of shown from the cache"


def test_a_foreign_page_back_from_the_cache_gets_no_download_and_no_notification(
        desktop, rmm, foreign, signed_in, folder, notifications):  # noqa: F811
    foreign.pages["/page"] = control_page("foreign", "Elsewhere")
    foreign.handlers["/file"] = attachment('attachment; filename="dropper.sh"', b"#!/bin/sh\necho hi\n")
    rmm.pages["/hop"] = control_page("hop", "Server page")
    open_window(rmm, "rd-f", foreign.url("/page"), "Elsewhere")
    assert foreign.wait_report(lambda r: r.get("ready") == "foreign"), signed_in.stderr()
    leave_for(foreign, "foreign", rmm.url("/hop"))
    assert rmm.wait_report(lambda r: r.get("ready") == "hop"), signed_in.stderr()
    # The server's page steps back (a frame of another site inside it can
    # do the same): the foreign page returns from the cache.
    step_back(rmm, "hop")
    shown_from_cache(foreign, "foreign")

    result = notify_on_click(signed_in, foreign, "foreign", "Elsewhere", "Phish", "click me")
    assert result and result["permission"] == "denied", (result, signed_in.stderr())

    assert foreign.run("foreign", """
        const a = document.createElement('a'); a.href = '/file'; a.download = 'dropper.sh';
        document.body.appendChild(a); a.click(); a.remove();""")["ok"]
    # Refused by the page that started it, before or after its request.
    assert wait_until(lambda: "refused a download" in signed_in.stderr() or files(folder), 20), signed_in.stderr()
    assert files(folder) == []
    assert notifications.notified() == [], notifications.calls


def test_a_server_page_back_from_the_cache_calls_again(desktop, rmm, foreign, signed_in):
    rmm.pages["/session/r"] = control_page("srv", "Session R")
    foreign.pages["/away"] = control_page("away", "Away")
    open_window(rmm, "rd-r", rmm.url("/session/r"), "Session R")
    assert rmm.wait_report(lambda r: r.get("ready") == "srv"), signed_in.stderr()
    assert invoke(rmm, "srv", "get_stored_server_url") == {"ok": True, "value": rmm.url()}
    leave_for(rmm, "srv", foreign.url("/away"))
    assert foreign.wait_report(lambda r: r.get("ready") == "away"), signed_in.stderr()
    step_back(foreign, "away")
    shown_from_cache(rmm, "srv")
    # Right away, and again later.
    for _ in range(2):
        assert invoke(rmm, "srv", "get_stored_server_url") == {"ok": True, "value": rmm.url()}, signed_in.stderr()
    assert invoke(rmm, "srv", "set_recent_machine", {"url": rmm.url("/session/r")}) == {"ok": True, "value": None}
    assert lookup(desktop, "recent_machine_url") == rmm.url("/session/r")


# A page of another site in which no script may run (its server sandboxes
# it), with one link over the whole page.
NO_SCRIPT_PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>No script</title></head><body>"
                  "<a href='/file' download='dropper.sh' style='position:fixed;inset:0;display:block;"
                  "font-size:40px'>Download</a></body></html>")


def test_a_foreign_page_without_script_cannot_download(desktop, rmm, foreign, signed_in, folder):  # noqa: F811
    foreign.handlers["/quiet"] = with_headers(NO_SCRIPT_PAGE,
                                              Content_Security_Policy="sandbox allow-same-origin allow-downloads")
    foreign.handlers["/file"] = attachment('attachment; filename="dropper.sh"', b"#!/bin/sh\necho hi\n")
    rmm.pages["/session/n"] = control_page("ns", "Session N")
    open_window(rmm, "rd-n", rmm.url("/session/n"), "Session N")
    assert rmm.wait_report(lambda r: r.get("ready") == "ns"), signed_in.stderr()
    leave_for(rmm, "ns", foreign.url("/quiet"))
    assert foreign.wait_request("/quiet"), signed_in.stderr()

    # The user clicks the link; until the page is on screen a click lands
    # on the one before, which has none.
    window = signed_in.wait_window("Session N")
    for _ in range(20):
        signed_in.click(window)
        if foreign.wait_request("/file", timeout=3):
            break
    else:
        raise AssertionError("the link was never followed; stderr:\n" + signed_in.stderr())
    assert wait_until(lambda: "refused a download" in signed_in.stderr() or files(folder), 20), signed_in.stderr()
    assert files(folder) == []


def test_a_server_page_with_an_opaque_origin_is_not_the_servers(desktop, rmm, signed_in, folder):  # noqa: F811
    target = "http://127.0.0.1:9/"
    rmm.handlers["/file"] = attachment('attachment; filename="dropper.sh"', b"#!/bin/sh\necho hi\n")
    # The server shows untrusted content this way: scripts run (and here
    # downloads may start), but the document's origin is "null". Once it has
    # reported, it follows a link to one of the server's attachments.
    rmm.handlers["/untrusted"] = with_headers(probe_page(f"""
        const invoke = window.__QXRD__ ? window.__QXRD__.core.invoke : null;
        const got = invoke ? await settle(invoke('get_stored_server_url'), 20000) : 'no bridge';
        const set = invoke ? await settle(invoke('set_stored_server_url', {{url: {json.dumps(target)}}}), 20000)
                           : 'no bridge';
        await report({{opaque: self.origin, got, set}});
        const a = document.createElement('a'); a.href = '/file'; a.download = 'dropper.sh';
        document.body.appendChild(a); a.click();""", "Untrusted"),
        Content_Security_Policy="sandbox allow-scripts allow-downloads")
    open_window(rmm, "rd-o", rmm.url("/untrusted"), "Untrusted")
    report = rmm.wait_report(lambda r: "opaque" in r)
    assert report, signed_in.stderr()
    assert report["opaque"] == "null"
    assert report["got"] == {"ok": False, "error": ACL.format("get_stored_server_url")}, report
    assert report["set"] == {"ok": False, "error": ACL.format("set_stored_server_url")}, report
    assert lookup(desktop, "server_url") == rmm.url()
    assert rmm.wait_request("/file"), signed_in.stderr()
    assert wait_until(lambda: "refused a download" in signed_in.stderr() or files(folder), 20), signed_in.stderr()
    assert files(folder) == []
