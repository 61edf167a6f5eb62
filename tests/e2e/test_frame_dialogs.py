"""A frame of another site inside a server page gets nothing from the
window's clipboard, dialogs or printer: no paste under a command name that
reads as another, no alert, confirm or prompt that looks like the server
page's own, no print dialog without a click of its own. A window the user
is not in raises no print dialog, and a dialog closing never takes back the
keyboard the user let go of."""

import json

from harness import invoke, screenshot
from rmm_server import REPORT_JS, control_page, probe_page
# The clipboard as a desktop program holds it (the browsing tests' fixture).
from test_browsing import clipboard  # noqa: F401

MAIN_TITLE = "Tolvarine Remote Desktop"
FRAME_TEXT = "typed in the frame"


def embed(server, channel, src, style, loaded=True):
    """Puts a frame on `src` into the page on `channel`, and waits until it
    loaded (`loaded`) or the job ran; the job's id."""
    js = f"""
      document.body.style.margin = '0';
      const frame = document.createElement('iframe');
      frame.src = {json.dumps(src)};
      frame.style = {json.dumps(style)};
      document.body.appendChild(frame);
      if ({json.dumps(loaded)}) await new Promise(r => frame.onload = r);
      return true;
    """
    job = server.start(channel, js)
    if loaded:
        assert server.wait_job(job)["ok"]
    return job


FULL = "position:fixed;inset:0;width:100vw;height:100vh;border:0"
HIDDEN = "width:10px;height:10px;border:0"


# ---- the clipboard ---------------------------------------------------------------

# A command that reads as "copy" the first time it is made a string and as
# "paste" after; the other commands that read the clipboard; one whose
# conversion throws.
PASTE_ON_CLICK = """
document.onclick = () => {
  const area = document.querySelector('textarea');
  area.focus();
  area.select();
  let n = 0;
  const got = {flip: document.execCommand({toString() { return n++ === 0 ? 'copy' : 'paste'; }})};
  got.conversions = n;
  area.setSelectionRange(area.value.length, area.value.length);
  for (const name of ['paste', 'PASTE', 'PasteAsPlainText', 'pasteAndMatchStyle', 'PasteAsQuotation'])
    got[name] = document.execCommand(name);
  try {
    document.execCommand({toString() { throw new Error('no name'); }});
    got.threw = false;
  } catch (e) {
    got.threw = String(e);
  }
  report({frame: got, value: area.value});
};
"""


def test_a_frames_paste_runs_as_the_command_it_was_checked_as(desktop, rmm, foreign, signed_in, clipboard):
    app = signed_in
    foreign.pages["/frame"] = (f"<!doctype html><body style='margin:0'><textarea style='width:100vw;height:100vh'>"
                               f"{FRAME_TEXT}</textarea><script>{REPORT_JS}{PASTE_ON_CLICK}</script></body>")
    main = app.wait_window(MAIN_TITLE)
    embed(rmm, "main", foreign.url("/frame"), FULL)
    app.click(main)
    got = foreign.wait_report(lambda r: "frame" in r)
    assert got, app.stderr()
    frame = got["frame"]
    # The engine ran the command the lock saw: a copy, made a string once.
    assert frame["conversions"] == 1, got
    assert frame["flip"] is True and clipboard() == FRAME_TEXT, (got, clipboard())
    for name in ["paste", "PASTE", "PasteAsPlainText", "pasteAndMatchStyle", "PasteAsQuotation"]:
        assert frame[name] is False, (name, got)
    assert "no name" in frame["threw"], got
    assert got["value"] == FRAME_TEXT, got


# ---- script dialogs ---------------------------------------------------------------

# Each way a frame could reach the engine's dialogs: its own window's, the
# interface's prototype, and a fresh frame of its own made for the purpose.
FRAME_DIALOGS = """
const got = {alert: typeof alert('Your session expired'), confirm: confirm('Sign in again?'),
             prompt: prompt('Password for the server', '')};
const viaPrototype = Window.prototype.prompt || Object.getPrototypeOf(window).prompt;
got.prototype = viaPrototype ? viaPrototype.call(window, 'Password for the server', '') : 'none';
const child = document.createElement('iframe');
document.body.appendChild(child);
got.child = child.contentWindow.prompt('Password for the server', '');
got.child_confirm = child.contentWindow.confirm('Sign in again?');
report({frame_dialogs: got});
"""


def accept_dialog(app, server, predicate):
    """Return in the window until the page reports what `predicate` looks
    for: the engine's dialog takes keys once it is drawn."""
    for _ in range(30):
        app.key("Return")
        got = server.wait_report(predicate, 2)
        if got:
            return got
    raise AssertionError(f"no report after the dialog; stderr:\n{app.stderr()}")


def test_a_hidden_frame_of_another_site_raises_no_dialog(desktop, rmm, foreign, signed_in):
    app = signed_in
    main = app.wait_window(MAIN_TITLE)
    app.activate(main)
    foreign.pages["/frame"] = probe_page(FRAME_DIALOGS)
    embed(rmm, "main", foreign.url("/frame"), HIDDEN)
    # Answered at once, as dismissed dialogs answer; a dialog shown would
    # hold the frame's script until someone answers it.
    got = foreign.wait_report(lambda r: "frame_dialogs" in r)
    assert got == {"frame_dialogs": {"alert": "undefined", "confirm": False, "prompt": None,
                                     "prototype": "none", "child": None, "child_confirm": False}}, (got, app.stderr())
    screenshot(desktop, "no-foreign-frame-dialog.png")

    # The server's own dialogs show: a frame of its origin's and its page's.
    rmm.pages["/frame"] = probe_page("report({server_frame: confirm('Keep the session open?')});")
    # (The dialog holds the page: the frame's load ends once it is answered.)
    embed(rmm, "main", rmm.url("/frame"), HIDDEN, loaded=False)
    got = accept_dialog(app, rmm, lambda r: "server_frame" in r)
    assert got["server_frame"] is True, got
    job = rmm.start("main", "return prompt('Your name', 'tech');")
    got = accept_dialog(app, rmm, lambda r: r.get("job") == job)
    assert got["value"] == "tech", got


# ---- printing -----------------------------------------------------------------------

PRINT_AGAIN = """
for (let i = 0; i < 5; i++) window.print();
report({frame_printed: 5});
return true;
"""


def alt_tab(app, to) -> bool:
    """openbox's Alt+Tab; true once `to` has the focus (see
    test_keyboard_capture.alt_tab)."""
    for _ in range(3):
        app.key("alt+Tab")
        if app.wait_active(to, 10):
            return True
        app.key("Escape")
    return False


def test_a_window_in_the_background_raises_no_print_dialog_and_takes_no_keyboard(desktop, rmm, foreign,
                                                                                signed_in):
    app = signed_in
    main = app.wait_window(MAIN_TITLE)
    rmm.pages["/bg"] = control_page("bg", "Background session")
    assert invoke(rmm, "main", "open_rd_window",
                  {"label": "rd-bg", "url": rmm.url("/bg"), "title": "Background session"})["ok"]
    assert rmm.wait_report(lambda r: r.get("ready") == "bg"), app.stderr()
    session = app.wait_window("Background session")
    app.click(session)
    # The user lets the keyboard go and goes to the main window.
    app.release_keyboard("rd-bg", session)
    app.activate(main)
    assert app.wait_active(main), app.stderr()
    foreign.pages["/frame"] = control_page("ad", "Ad")
    embed(rmm, "bg", foreign.url("/frame"), HIDDEN)

    # Neither a frame of another site nor the session's own page gets a
    # dialog from behind the user's window.
    assert foreign.run("ad", PRINT_AGAIN) == {"ok": True, "value": True}
    assert rmm.run("bg", "for (let i = 0; i < 10; i++) window.print(); return 'returned';") == \
        {"ok": True, "value": "returned"}
    # Told, and not once per call.
    app.wait_log("window rd-bg: refused a print dialog from a window in the background (10 times)")
    assert app.logged("window rd-bg: refused a print dialog from a window in the background") == 2
    assert app.logged("window rd-bg: print dialog shown") == 0
    assert app.windows("Print") == [] and app.active_window() == main
    assert app.logged("window rd-bg: keyboard captured") == 1
    screenshot(desktop, "no-background-print.png")

    # In the session window, after the user let the keyboard go again: the
    # user's Ctrl+P shows the dialog, and closing it gives the window the
    # focus back without the keyboard (openbox's Alt+Tab still switches).
    app.activate(session)
    app.release_keyboard("rd-bg", session, 2)
    app.key("ctrl+p")
    app.wait_log("window rd-bg: print dialog shown")
    dialog = app.wait_window("Print")
    app.activate(dialog)
    app.key("Escape")
    app.wait_log("window rd-bg: print dialog closed, nothing printed")
    assert app.wait_active(session), app.stderr()
    assert alt_tab(app, main), app.stderr()
    assert app.logged("window rd-bg: keyboard captured") == 2


FRAME_PRINT_ON_CLICK = """
document.onclick = () => { window.print(); report({frame_print_returned: true}); };
window.print();
report({frame_printed_unasked: true});
"""


def test_a_frame_of_another_site_prints_only_on_its_own_click(desktop, rmm, foreign, signed_in):
    app = signed_in
    main = app.wait_window(MAIN_TITLE)
    app.activate(main)
    foreign.pages["/frame"] = (f"<!doctype html><body style='margin:0;height:100vh'><script>{REPORT_JS}"
                               f"{FRAME_PRINT_ON_CLICK}</script></body>")
    embed(rmm, "main", foreign.url("/frame"), FULL)
    assert foreign.wait_report(lambda r: "frame_printed_unasked" in r), app.stderr()
    assert app.logged("window main: print dialog shown") == 0
    app.click(main)
    app.wait_log("window main: print dialog shown")
    dialog = app.wait_window("Print")
    app.activate(dialog)
    app.key("Escape")
    app.wait_log("window main: print dialog closed, nothing printed")
    assert foreign.wait_report(lambda r: "frame_print_returned" in r), app.stderr()
