"""Hostile pages against the bridge: a call is judged by the document that
made it, server pages never reach local rights, no secret is visible to page
script, and every call settles."""

import json
import re
import subprocess

import pytest

from harness import AppRun, invoke, lookup, screenshot, store, wait_until
from rmm_server import REPORT_JS, probe_page

MAIN_TITLE = "Tolvarine Remote Desktop"


# A foreign page that floods the bridge with attempts to replace the stored
# server while its window navigates to an address that the foreign server
# answers with a redirect to the trusted server. While that load is pending
# the window's address is already the trusted one; the calls still come from
# the foreign document and must all be refused.
RACE_JS = """
const target = %(target)s;
let accepted = 0;
let refused = 0;
let errors = new Set();
const attempt = () => invoke('set_stored_server_url', {url: target}).then(
    () => { accepted++; report({race: %(round)d, accepted: true}); },
    (e) => { refused++; errors.add(String(e)); });
setInterval(() => { for (let i = 0; i < 4; i++) attempt(); }, 1);
setTimeout(() => {
  report({race: %(round)d, leaving: true, accepted, refused, errors: Array.from(errors)});
  location.href = '/redir';
}, 150);
"""


@pytest.mark.parametrize("slow", [False, True], ids=["fast-target", "slow-target"])
def test_a_redirect_race_never_lends_the_servers_trust(desktop, rmm, foreign, signed_in, slow):
    rmm.pages["/landing"] = probe_page("report({landed: location.href});", "landing")
    if slow:
        rmm.delays["/landing"] = 1.5
    foreign.redirects["/redir"] = rmm.url("/landing")
    rounds = 5
    for n in range(rounds):
        foreign.pages[f"/race{n}"] = (
            "<!doctype html><title>race</title><script>" + REPORT_JS +
            "const invoke = window.__QXRD__.core.invoke;\n" +
            RACE_JS % {"target": json.dumps(foreign.url("/")), "round": n} + "</script>")
        assert invoke(rmm, "main", "open_rd_window",
                      {"label": f"rd-race{n}", "url": foreign.url(f"/race{n}"), "title": f"Race {n}"})["ok"]
    landed = wait_until(lambda: sum(1 for r in rmm.reports if "landed" in r) >= rounds, timeout=60)
    assert landed, signed_in.stderr()
    leaving = [r for r in foreign.reports if r.get("leaving")]
    assert leaving, "the race pages never ran"
    # Calls still waiting for the page's verdict when it left are refused
    # with the rest, after the report.
    assert all(r["accepted"] == 0 for r in leaving), leaving
    # Refused by the page's document, or, past the bound on calls waiting for
    # a verdict, before they are even held.
    refusals = {"Command set_stored_server_url not allowed by ACL",
                "too many calls are waiting for this page's verdict"}
    assert all(set(r["errors"]) <= refusals for r in leaving), leaving
    assert not [r for r in foreign.reports if r.get("accepted") is True]
    assert lookup(desktop, "server_url") == rmm.url()


@pytest.mark.parametrize("url", [
    "qxrd://localhost/index.html", "file:///etc/passwd", "data:text/html,<script>1</script>",
    "javascript:alert(1)", "view-source:https://example.com/", "about:blank",
])
def test_only_web_pages_open_in_windows(desktop, rmm, signed_in, url):
    assert invoke(rmm, "main", "open_rd_window", {"label": "rd-x", "url": url, "title": "Sneaky"}) == \
        {"ok": False, "error": "bad url: only http and https URLs can be opened"}
    assert invoke(rmm, "main", "get_recent_machine") == {"ok": True, "value": None}
    assert signed_in.windows("Sneaky") == []


@pytest.mark.parametrize("stored", ["javascript:fetch('{report}',{{method:'POST',body:'{{\"ran\":1}}'}})//",
                                    "not a url"])
def test_a_stored_text_that_is_no_server_url_stays_in_the_form(desktop, rmm, stored):
    store(desktop, "server_url", stored.format(report=rmm.url("/report")))
    with AppRun(desktop) as app:
        wid = app.wait_window(MAIN_TITLE)
        # The form shows, and stays: the window neither runs the text nor
        # reloads itself (it used to, endlessly, with the window blank).
        name = "connect-page-stored-" + ("javascript" if "javascript" in stored else "text")
        assert wait_until(lambda: _drawn(desktop, wid, name + ".png"), timeout=30), "the form never showed"
        # A window that reloads itself is blank most of the time.
        for n in range(3):
            assert _drawn(desktop, wid, f"{name}-{n}.png"), "the window went blank: it is reloading"
        assert not rmm.reports and rmm.count("/dashboard") == 0
        assert app.alive()


def _drawn(desktop, window_id, name):
    """A digest of the window's pixels once it shows more than a blank
    page (a few colours), else None."""
    path = screenshot(desktop, name)
    geometry = subprocess.run(["xwininfo", "-id", window_id], env=desktop.env, capture_output=True, text=True,
                              timeout=30).stdout
    field = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", geometry).group(1))
    crop = f"{field('Width')}x{field('Height')}+{field('Absolute upper-left X')}+{field('Absolute upper-left Y')}"
    info = subprocess.run(["convert", str(path), "-crop", crop, "+repage", "-format", "%k %#", "info:"],
                          capture_output=True, text=True, timeout=60).stdout.split()
    if len(info) != 2 or int(info[0]) < 8:
        return None
    return info[1]


HOOKS_JS = """
const seen = [];
const stringify = JSON.stringify;
const note = (what) => { try { seen.push(typeof what === 'string' ? what : stringify(what)); } catch (e) {} };
Object.defineProperty(Object.prototype, 'toJSON', {
  configurable: true,
  get() { note(Object.keys(this)); return undefined; },
});
JSON.stringify = function (...args) { note(args.map(a => { try { return stringify(a); } catch (e) { return '?'; } })); return stringify.apply(this, args); };
const handlers = window.webkit && window.webkit.messageHandlers;
const noHandler = !handlers || Object.keys(handlers).length === 0;
window.postMessage = function (m) { note(m); };
const replies = [];
for (const name of ['get_stored_server_url', 'get_recent_machine', 'no_such_command']) {
  try { replies.push(await invoke(name)); } catch (e) { replies.push('error ' + e); }
}
delete Object.prototype.toJSON;
JSON.stringify = stringify;
return {seen, replies, noHandler};
"""


def test_hooks_on_built_ins_see_no_secret(desktop, rmm, signed_in):
    result = rmm.run("main", HOOKS_JS)
    assert result["ok"], result
    value = result["value"]
    assert value["replies"] == [rmm.url(), None, "error Command no_such_command not found"]
    assert value["noHandler"], "a script-message handler is reachable from the page"
    secretish = [s for s in value["seen"] if re.search(r"[0-9a-f]{32}", s or "")]
    assert not secretish, secretish
    # The bridge built nothing that inherits from the page's prototypes.
    assert not [s for s in value["seen"] if '"k"' in (s or "") or '"c"' in (s or "")], value["seen"]


def test_a_foreign_frame_inside_a_server_page_reaches_nothing(desktop, rmm, foreign, signed_in):
    foreign.pages["/frame"] = probe_page(
        "report({frame: true, global: typeof window.__QXRD__, webkit: typeof window.webkit,"
        " parent: (() => { try { return typeof parent.__QXRD__; } catch (e) { return 'blocked'; } })()});",
        "frame")
    js = f"""
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(foreign.url('/frame'))};
      document.body.appendChild(frame);
      return true;
    """
    assert rmm.run("main", js)["ok"]
    report = foreign.wait_report(lambda r: r.get("frame"))
    assert report == {"frame": True, "global": "undefined", "webkit": "undefined", "parent": "blocked"}, report


def test_every_call_settles_whatever_it_carries(desktop, rmm, signed_in):
    js = r"""
      const out = [];
      const attempts = [
        () => invoke('set_recent_machine', {url: '\ud800'}),
        () => invoke('set_recent_machine', {url: 'a\udc00b'}),
        () => invoke('x', {n: 10n}),
        () => invoke(Symbol('x')),
        () => invoke('get_recent_machine', (() => { const o = {}; o.o = o; return o; })()),
      ];
      for (const attempt of attempts) {
        for (let i = 0; i < 30; i++) {
          out.push(await Promise.race([
            attempt().then(v => 'ok ' + JSON.stringify(v), e => 'error ' + e),
            new Promise(r => setTimeout(() => r('never settled'), 5000)),
          ]));
        }
      }
      return out;
    """
    result = rmm.run("main", js, timeout=120)
    assert result["ok"], result
    outcomes = result["value"]
    assert "never settled" not in outcomes
    assert all(o.startswith("error invalid arguments: ") for o in outcomes[:60]), outcomes[:60]
    assert all(o.startswith("error invalid arguments: ") for o in outcomes[60:90]), outcomes[60:90]
    assert all(o.startswith("error ") for o in outcomes[90:120]), outcomes[90:120]
    assert all(o.startswith("error invalid arguments: ") for o in outcomes[120:]), outcomes[120:]
    assert lookup(desktop, "recent_machine_url") is None
