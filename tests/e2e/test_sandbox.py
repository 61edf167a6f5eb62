"""Where WebKit's web-page sandbox cannot start, the application says why in
a dialog and on stderr, ends with status 1, and never runs a page."""

import subprocess
from pathlib import Path

import pytest

from harness import APP_BINARY, AppRun, screenshot, wait_until
from procs import descendants

TITLE = "Tolvarine Remote Desktop"
PROBLEM = "The web page sandbox cannot start"


def user_namespaces_work() -> bool:
    return subprocess.run(["unshare", "--user", "--map-root-user", "true"], capture_output=True).returncode == 0


def without_user_namespaces(tmp_path: Path) -> Path:
    """A launcher for the binary in a throwaway user namespace that may not
    make another one (its parent allows just this one), as an ordinary
    user: as on a system with unprivileged user namespaces turned off."""
    launcher = tmp_path / "no-userns"
    launcher.write_text(
        "#!/bin/sh\n"
        "exec unshare --user --map-root-user sh -c "
        "'echo 1 > /proc/sys/user/max_user_namespaces && "
        "exec unshare --user --map-user=1000 --map-group=1000 -- \"$0\"' "
        f"{APP_BINARY}\n")
    launcher.chmod(0o755)
    return launcher


def web_processes(pid: int) -> list[int]:
    names = []
    for child in descendants(pid):
        try:
            names.append(Path(f"/proc/{child}/comm").read_text().strip())
        except OSError:
            continue
    return [name for name in names if name.startswith("WebKitWebProces")]


CASES = {
    "no user namespaces": (PROBLEM, {}, ["unprivileged user namespaces", "bubblewrap said: bwrap:"]),
    "sandbox switched off": ("Web pages would run without their sandbox",
                             {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"},
                             ["unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"]),
}


@pytest.mark.parametrize("case", CASES)
def test_without_the_sandbox_the_application_explains_and_ends(desktop, tmp_path, case):
    title, env, words = CASES[case]
    binary = APP_BINARY
    if case == "no user namespaces":
        if not user_namespaces_work():
            pytest.skip("this system makes no user namespaces, so a throwaway one without them cannot be made")
        binary = without_user_namespaces(tmp_path)
    with AppRun(desktop, binary=binary, extra_env=env) as app:
        dialog = app.wait_window(title)
        # Said on stderr too, with the cause and the fix.
        assert wait_until(lambda: title in app.stderr(), timeout=10), app.stderr()
        for text in [TITLE + " shows web pages only inside WebKit's sandbox", *words]:
            assert text in app.stderr(), (text, app.stderr())
        # No page ran: no web process was started.
        assert web_processes(app.pid) == []
        screenshot(desktop, f"sandbox-{case.replace(' ', '-')}.png")
        # Enter closes the dialog (its button has the focus), and the
        # application ends with it.
        app.activate(dialog)
        app.key("Return")
        assert app.wait_exit(timeout=30) == 1, app.stderr()
