import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import accessible_desktop, desktop  # noqa: E402,F401  (registers the fixtures)
from harness import AppRun, store  # noqa: E402
from rmm_server import RmmServer, control_page  # noqa: E402


@pytest.fixture
def rmm():
    with RmmServer() as server:
        yield server


@pytest.fixture
def foreign():
    """A second loopback server standing in for a site of another origin."""
    with RmmServer() as server:
        yield server


@pytest.fixture
def signed_in(desktop, rmm):
    """The application running with the stand-in server stored and its
    dashboard (a control page on channel "main") in the main window."""
    rmm.pages["/dashboard"] = control_page("main", "RMM dashboard")
    store(desktop, "server_url", rmm.url())
    with AppRun(desktop) as app:
        assert rmm.wait_report(lambda r: r.get("ready") == "main"), app.stderr()
        yield app
