"""Finding text in a window's page (Ctrl+F and the find bar) and printing a
page (Ctrl+P and the page's window.print() open the desktop's print
dialog)."""

import threading

from harness import invoke, screenshot, wait_until
from rmm_server import control_page

MAIN_TITLE = "Tolvarine Remote Desktop"

# A word far below the fold, twice (in another case the second time); the
# page reports how far it is scrolled and the keys it gets.
BELOW_THE_FOLD = """<div style="height: 4000px">Top of the page</div>
<p>A quetzal sat on the rail.</p>
<div style="height: 1500px"></div>
<p>Another QUETZAL flew off.</p>
<script>
addEventListener('scroll', () => report({scrolled: scrollY}));
addEventListener('keydown', e => report({key: e.key}));
</script></body>"""


def says(app, action, text, searched="quetzal"):
    """Does `action`, then waits until the find bar of rd-find says `text`
    once more for the text `searched` (not for a part of it typed so far)."""
    line = f'window rd-find: find bar says "{text}" for "{searched}"'
    seen = app.logged(line)
    action()
    app.wait_log(line, seen + 1)


def test_find_bar_finds_text_below_the_fold_and_gives_the_focus_back(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/long"] = control_page("long", "Long page").replace("</body>", BELOW_THE_FOLD)
    reply = invoke(rmm, "main", "open_rd_window", {"label": "rd-find", "url": rmm.url("/long"), "title": "Long"})
    assert reply["ok"], reply
    wid = app.wait_window("Long")
    assert rmm.wait_report(lambda r: r.get("ready") == "long"), app.stderr()
    assert not any(r.get("scrolled") for r in list(rmm.reports))

    app.activate(wid)
    # A session window: its keys are the page's until released.
    app.release_keyboard("rd-find", wid)
    app.key("ctrl+f")
    app.wait_log("window rd-find: find bar shown")
    # Typing searches, whatever the case: the page scrolls to the first.
    says(app, lambda: app.type_text("quetzal"), "1 of 2")
    assert rmm.wait_report(lambda r: (r.get("scrolled") or 0) > 0), app.stderr()

    # Enter and Shift+Enter step through the matches, around the ends.
    for key, where in (("Return", "2 of 2"), ("Return", "1 of 2"), ("shift+Return", "2 of 2")):
        says(app, lambda: app.key(key), where)
    app.wait_still(wid)
    screenshot(desktop, "find-bar.png")

    app.key("ctrl+a")
    says(app, lambda: app.type_text("no such word"), "No matches", "no such word")

    # Ctrl+F again, with the focus in the page: the bar takes it back with
    # its text selected, so typing replaces it.
    app.click(wid)
    app.release_keyboard("rd-find", wid, 2)  # the click took it again
    app.key("ctrl+f")
    says(app, lambda: app.type_text("quetzal"), "1 of 2")

    # Escape closes the bar; the page has the keyboard again.
    app.key("Escape")
    app.wait_log("window rd-find: find bar closed")
    # The first key typed is the page's (Ctrl of Ctrl+F may come back from
    # the page only once the bar has the focus).
    app.key("k")
    assert rmm.wait_report(lambda r: r.get("key") == "k"), app.stderr()
    assert not any(r.get("key") == "Escape" for r in list(rmm.reports))


# The page answers Ctrl's press only once the test lets it: meanwhile Ctrl+F
# opens the find bar, so the press comes back unused with the bar focused.
SLOW_CONTROL = """
addEventListener('keydown', e => {
  report({key: e.key});
  if (e.key !== 'Control' || window.held) return;
  window.held = true;
  const request = new XMLHttpRequest();
  request.open('GET', '/hold', false);
  request.send();
});
return 'listening';"""


def test_a_key_the_page_answers_late_costs_it_no_later_key(desktop, rmm, signed_in):
    app = signed_in
    released = threading.Event()

    def hold(handler):
        released.wait(60)
        handler.send_response(204)
        handler.end_headers()
    rmm.handlers["/hold"] = hold
    assert rmm.run("main", SLOW_CONTROL) == {"ok": True, "value": "listening"}
    wid = app.wait_window(MAIN_TITLE)
    app.click(wid)

    app.key("ctrl+f")
    assert rmm.wait_request("/hold"), app.stderr()
    app.wait_log("window main: find bar shown")
    released.set()
    app.wait_log("window main: a key the page left unused went back to it")
    app.key("Escape")
    app.wait_log("window main: find bar closed")
    # The first key typed after the bar closed is the page's.
    app.key("k")
    assert rmm.wait_report(lambda r: r.get("key") == "k"), app.stderr()


def dialogs(app):
    return app.windows("Print")


def cancel(app, closed):
    """Cancels the open print dialog with Escape; `closed`: how many print
    dialogs the log has seen close by then."""
    dialog = app.wait_window("Print")
    app.activate(dialog)
    app.key("Escape")
    app.wait_log("print dialog closed, nothing printed", closed)
    assert wait_until(lambda: not dialogs(app), 15), app.stderr()


def test_ctrl_p_and_window_print_open_the_print_dialog(desktop, rmm, signed_in):
    app = signed_in
    rmm.pages["/other"] = control_page("other", "Other window")
    reply = invoke(rmm, "main", "open_rd_window", {"label": "rd-other", "url": rmm.url("/other"), "title": "Other"})
    assert reply["ok"], reply
    assert rmm.wait_report(lambda r: r.get("ready") == "other"), app.stderr()
    main = app.wait_window(MAIN_TITLE)

    app.activate(main)
    app.key("ctrl+p")
    app.wait_log("window main: print dialog shown")
    app.wait_window("Print")
    # The dialog holds its own window only: the others take keys and their
    # commands are answered meanwhile.
    other = app.wait_window("Other")
    app.activate(other)
    app.release_keyboard("rd-other", other)
    app.key("ctrl+f")
    app.wait_log("window rd-other: find bar shown")
    assert invoke(rmm, "other", "get_stored_server_url") == {"ok": True, "value": rmm.url()}
    # One dialog per window: the page's window.print() meanwhile shows no
    # second one (and returns).
    assert rmm.run("main", "window.print(); return 'returned';") == {"ok": True, "value": "returned"}
    app.wait_log("window main: a print dialog is open already")
    assert len(dialogs(app)) == 1
    cancel(app, 1)

    # The page's window.print(), in the window the user is in: the dialog
    # shows while the page waits, and the page goes on once it is cancelled.
    app.activate(main)
    job = rmm.start("main", "window.print(); return 'printed';")
    app.wait_log("window main: print dialog shown", 2)
    cancel(app, 2)
    assert rmm.wait_job(job) == {"ok": True, "value": "printed"}
    # The window works as before.
    assert invoke(rmm, "main", "get_stored_server_url") == {"ok": True, "value": rmm.url()}

    # Asked to end (a logout, say) with a dialog open: the dialog goes and
    # the application ends the orderly way (SIGTERM's status, not killed).
    app.activate(main)
    app.key("ctrl+p")
    app.wait_log("window main: print dialog shown", 3)
    app.wait_window("Print")
    app.stop()
    assert app.returncode == 128 + 15, app.stderr()
    app.wait_log("print dialog closed, nothing printed", 3)
