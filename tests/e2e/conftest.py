import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import desktop  # noqa: E402,F401  (registers the fixture)
from rmm_server import RmmServer  # noqa: E402


@pytest.fixture
def rmm():
    with RmmServer() as server:
        yield server


@pytest.fixture
def foreign():
    """A second loopback server standing in for a site of another origin."""
    with RmmServer() as server:
        yield server
