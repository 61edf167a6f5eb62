import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from desktop import PrivateDesktop  # noqa: E402
from rmm_server import RmmServer  # noqa: E402


@pytest.fixture
def desktop():
    with PrivateDesktop(display=True, window_manager=True, keyring=True) as d:
        yield d


@pytest.fixture
def rmm():
    with RmmServer() as server:
        yield server


@pytest.fixture
def foreign():
    """A second loopback server standing in for a site of another origin."""
    with RmmServer() as server:
        yield server
