"""Processes for tests and benchmarks: waiting for a condition, the tree of
processes below a program, and starting and stopping programs by PID.

Nothing here stops a process by name: only the PIDs a caller started, and
the processes below them.
"""

from __future__ import annotations

import os
import signal
import subprocess
import time
from pathlib import Path
from typing import Callable, Iterable, Sequence, TypeVar

T = TypeVar("T")


class WaitTimeout(RuntimeError):
    """A condition did not come true in time."""


def wait_until(predicate: Callable[[], T], timeout: float = 30.0, interval: float = 0.1) -> T:
    """Polls `predicate` until it returns a true value, or `timeout` seconds
    have passed; returns its last value either way."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def wait_for(predicate: Callable[[], T], timeout: float, what: str, interval: float = 0.1) -> T:
    """Like wait_until, but raises WaitTimeout naming `what` on a timeout."""
    value = wait_until(predicate, timeout, interval)
    if not value:
        raise WaitTimeout(f"timed out after {timeout:g} s waiting for {what}")
    return value


def stat_fields(pid: int) -> list[str] | None:
    """The fields of /proc/PID/stat after the command name (state first), or
    None when the process is gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    # The command name may hold spaces and parentheses: split after the last ')'.
    return stat[stat.rfind(")") + 2:].split()


def _children_by_parent() -> dict[int, list[int]]:
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            fields = stat_fields(int(entry.name))
            if fields and len(fields) > 1:
                children.setdefault(int(fields[1]), []).append(int(entry.name))
    return children


def process_tree(root: int) -> list[int]:
    """`root` and all its descendants, parents before children."""
    children = _children_by_parent()
    found, queue = [], [root]
    while queue:
        pid = queue.pop(0)
        found.append(pid)
        queue.extend(sorted(children.get(pid, [])))
    return found


def descendants(root: int) -> list[int]:
    """The processes below `root` (not `root` itself), parents first."""
    return process_tree(root)[1:]


def alive(pid: int) -> bool:
    """Whether `pid` runs; a zombie counts as gone (and is reaped when it is
    a child of ours)."""
    try:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return False
    except ChildProcessError:
        pass
    fields = stat_fields(pid)
    return fields is not None and fields[0] != "Z"


def terminate(pids: Iterable[int], grace: float = 5.0) -> None:
    """SIGTERM each PID (and SIGCONT, so a stopped one acts on it), then
    SIGKILL whatever is still alive after `grace` seconds."""
    pids = [p for p in dict.fromkeys(pids) if p > 0 and p != os.getpid()]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    for pid in pids:
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def stop_tree(proc: subprocess.Popen, grace: float = 10.0) -> int:
    """Ends `proc` and every process below it, children first, waits until
    all are gone and returns `proc`'s exit status."""
    if proc.poll() is None:
        terminate(reversed(process_tree(proc.pid)), grace)
    return proc.wait(120)


def stop(proc: subprocess.Popen, grace: float = 10.0) -> int:
    """Ends `proc` the orderly way (SIGTERM, SIGKILL after `grace`), then
    whatever it left behind; returns its exit status."""
    if proc.poll() is None:
        below = descendants(proc.pid)
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            # A killed process with many threads and much memory can take a
            # while to go on a busy machine; it does go.
            proc.wait(120)
        terminate([p for p in below if alive(p)], grace)
    return proc.returncode


class Started:
    """A program started in its own session with its output in a log file;
    stop() ends it and everything it started."""

    def __init__(self, argv: Sequence[str | os.PathLike], env: dict[str, str], log_path: Path, **popen):
        self.argv = [str(a) for a in argv]
        self.log_path = Path(log_path)
        self.log_path.parent.mkdir(parents=True, exist_ok=True)
        self._log = open(self.log_path, "wb")
        popen.setdefault("stdout", self._log)
        popen.setdefault("stderr", self._log)
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("start_new_session", True)
        self.started = time.monotonic()
        self.started_wall = time.time()
        self.proc = subprocess.Popen(self.argv, env=env, **popen)
        self.returncode: int | None = None

    @property
    def pid(self) -> int:
        return self.proc.pid

    def running(self) -> bool:
        return self.proc.poll() is None

    def log(self) -> str:
        """The output so far; after stop(), all of it."""
        if not self._log.closed:
            self._log.flush()
        return self.log_path.read_text(errors="replace")

    def log_tail(self, lines: int = 15) -> str:
        return "\n".join(self.log().splitlines()[-lines:]) or "(empty log)"

    def stop(self, orderly: bool = False, grace: float = 10.0) -> int:
        """Ends the program and all below it. `orderly`: SIGTERM to the
        program alone first, so its exit status tells how it ended."""
        if orderly:
            self.returncode = stop(self.proc, grace)
        else:
            self.returncode = stop_tree(self.proc, grace)
        self._log.close()
        return self.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
