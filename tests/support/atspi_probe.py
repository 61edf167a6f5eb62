#!/usr/bin/python3
"""Reads what assistive technology gets from the programs of a private
desktop (PrivateDesktop(accessibility=True)); run inside it, with its
environment.

    atspi_probe.py tree [--pid PID]
        prints the accessibility tree of the applications (of process PID
        only, with the trees they embed) as one JSON document: a list of
        nodes {"role", "name", "description", "states", "described_by",
        "children"}.

    atspi_probe.py listen EVENT...
        prints "ready" once it listens for the AT-SPI events named (such as
        object:announcement, object:state-changed:focused), then one JSON
        line per event: {"type", "detail1", "data", "role", "name",
        "states", "pid"}; runs until stopped.
"""

from __future__ import annotations

import json
import sys

import pyatspi

MAX_DEPTH = 60


def _states(accessible) -> list[str]:
    try:
        states = accessible.getState().getStates()
    except Exception:  # noqa: BLE001 - a node gone while read
        return []
    return sorted(pyatspi.stateToString(s) for s in states)


def _described_by(accessible) -> list[str]:
    names = []
    try:
        for relation in accessible.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_DESCRIBED_BY:
                continue
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                names.append(target.name or _text(target))
    except Exception:  # noqa: BLE001
        pass
    return names


def _text(accessible) -> str:
    try:
        text = accessible.queryText()
        return text.getText(0, -1)
    except Exception:  # noqa: BLE001 - no text interface
        return ""


def _node(accessible, depth: int) -> dict:
    node = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": _states(accessible),
        "described_by": _described_by(accessible),
        "text": _text(accessible) if accessible.getRoleName() in ("label", "entry", "text", "notification",
                                                                     "section", "paragraph") else "",
        "children": [],
    }
    if depth < MAX_DEPTH:
        try:
            count = accessible.childCount
        except Exception:  # noqa: BLE001
            count = 0
        for i in range(min(count, 500)):
            try:
                child = accessible.getChildAtIndex(i)
            except Exception:  # noqa: BLE001
                continue
            if child is not None:
                node["children"].append(_node(child, depth + 1))
    return node


def tree(pid: int | None) -> list[dict]:
    out = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        try:
            app_pid = app.get_process_id()
        except Exception:  # noqa: BLE001
            continue
        if pid is None or app_pid == pid:
            node = _node(app, 0)
            node["pid"] = app_pid
            out.append(node)
    return out


def listen(types: list[str]) -> None:
    def on_event(event):
        source = event.source
        try:
            record = {
                "type": event.type,
                "detail1": event.detail1,
                "data": event.any_data if isinstance(event.any_data, (str, int, float)) else str(event.any_data),
                "role": source.getRoleName() if source else "",
                "name": (source.name or "") if source else "",
                "states": _states(source) if source else [],
                "pid": source.get_process_id() if source else 0,
            }
        except Exception as error:  # noqa: BLE001 - the source went away
            record = {"type": event.type, "error": str(error)}
        print(json.dumps(record), flush=True)

    for name in types:
        pyatspi.Registry.registerEventListener(on_event, name)
    print("ready", flush=True)
    pyatspi.Registry.start()


def main(argv: list[str]) -> int:
    if argv[:1] == ["tree"]:
        pid = int(argv[argv.index("--pid") + 1]) if "--pid" in argv else None
        print(json.dumps(tree(pid)))
        return 0
    if argv[:1] == ["listen"] and len(argv) > 1:
        listen(argv[1:])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
