"""pytest fixtures for tests that need a private session.

Use from a conftest.py next to the tests:

    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
    from fixtures import desktop, keyring_session  # noqa: F401  (registers them)

  desktop          a PrivateDesktop with display, window manager and an
                   unlocked keyring; one per test.
  keyring_session  a PrivateDesktop with only a private session bus and an
                   unlocked keyring (no display); one per test.
  accessible_desktop  as desktop, with an accessibility (AT-SPI) bus whose
                   trees and events tests read (atspi_probe.py); one per test.
  shared_desktop   a PrivateDesktop with display, window manager and bus but
                   no keyring, shared by every test of the run; a test takes
                   its own home with shared_desktop.fresh_home().

Each is stopped after its test (or, shared_desktop, after the run), also
when it fails.
"""

import pytest

from desktop import PrivateDesktop


@pytest.fixture
def desktop():
    with PrivateDesktop(display=True, window_manager=True, keyring=True) as desk:
        yield desk


@pytest.fixture
def accessible_desktop():
    with PrivateDesktop(display=True, window_manager=True, keyring=True, accessibility=True) as desk:
        yield desk


@pytest.fixture
def keyring_session():
    with PrivateDesktop(display=False, window_manager=False, keyring=True) as desk:
        yield desk


@pytest.fixture(scope="session")
def shared_desktop():
    with PrivateDesktop(display=True, window_manager=True, keyring=False) as desk:
        yield desk
