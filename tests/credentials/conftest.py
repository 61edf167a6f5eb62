"""Integration tests of the Secret Service credential store against a real
gnome-keyring on a private session bus (tests/support/desktop.py).

QX_CREDENTIALS_PROBE names the probe program; otherwise it is looked up under
QX_BUILD_DIR (default: build/release of this checkout)."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from fixtures import desktop, keyring_session  # noqa: E402,F401  (registers the fixtures)

SERVICE = "com.tolvarine.qxrd"
# Only a guard against a hung test, not a measure of speed.
HANG_GUARD_S = 120


def _probe_path() -> Path:
    explicit = os.environ.get("QX_CREDENTIALS_PROBE")
    if explicit:
        return Path(explicit)
    build = Path(os.environ.get("QX_BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "release"))
    return build / "tests" / "credentials" / "qx-credentials-probe"


class Probe:
    """Runs qx-credentials-probe inside a private session."""

    def __init__(self, path: Path):
        self.path = path

    def command(self, *args, options=()):
        return [str(self.path), "--service", SERVICE, *options, *args]

    def run(self, session, *args, input=b"", options=(), env=None):
        if isinstance(input, str):
            input = input.encode()
        result = subprocess.run(self.command(*args, options=options), input=input, capture_output=True,
                                env=env or session.env, timeout=HANG_GUARD_S)
        assert result.returncode == 0, f"probe {args} exited {result.returncode}: {result.stderr.decode()}"
        assert_no_criticals(result.stderr)
        return json.loads(result.stdout)

    def start(self, session, *args, input=b"", options=()):
        """Starts the probe in the background; finish with `finish()`."""
        proc = session.popen(self.command(*args, options=options), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write(input.encode() if isinstance(input, str) else input)
        proc.stdin.close()
        return proc

    def session(self, session, options=()):
        """One probe process, one store, many operations: returns a function
        `op(command, target, input=None) -> dict`; end it with `op.close()`."""
        proc = session.popen(self.command("session", options=options), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def op(command, target, input=None):
            request = {"command": command, "target": target}
            if input is not None:
                request["input"] = input
            proc.stdin.write(json.dumps(request) + "\n")
            proc.stdin.flush()
            line = proc.stdout.readline()
            assert line, f"probe session ended: {proc.stderr.read()}"
            return json.loads(line)

        def close():
            proc.stdin.close()
            assert proc.wait(timeout=HANG_GUARD_S) == 0, f"probe exited {proc.returncode}: {proc.stderr.read()}"
            assert_no_criticals(proc.stderr.read().encode())

        op.close = close
        return op

    @staticmethod
    def finish(proc):
        out = proc.stdout.read()
        err = proc.stderr.read()
        assert proc.wait(timeout=HANG_GUARD_S) == 0, f"probe exited {proc.returncode}: {err.decode()}"
        assert_no_criticals(err)
        return json.loads(out)

    def parallel(self, session, requests, options=()):
        """Runs the requests (dicts as for session(), plus "after_ms") at the
        same time on one store; gives their answers in the same order."""
        proc = self.start(session, "parallel", input="".join(json.dumps(r) + "\n" for r in requests),
                          options=options)
        return self.finish(proc)


def assert_no_criticals(stderr: bytes):
    """GLib's warnings and criticals (a library misused, a reference counted
    wrong) are faults even when the operation itself answered."""
    text = stderr.decode(errors="replace")
    assert "-CRITICAL **" not in text and "-WARNING **" not in text, text


@pytest.fixture(scope="session")
def probe() -> Probe:
    path = _probe_path()
    if not path.exists():
        pytest.fail(f"probe not built: {path} (build target qx-credentials-probe, or set QX_BUILD_DIR)")
    return Probe(path)
