#!/usr/bin/env python3
"""Waits for a visible push button of the given accessible name in a running program and presses it,
through the accessibility bus, as a screen reader user would. Exits 0 when pressed, 1 on time-out."""
import sys
import time

import pyatspi


def find(node, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if (node.getRoleName() == "push button" and node.name == name
                and node.getState().contains(pyatspi.STATE_SHOWING)):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), name, depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while it was read
        return None
    return None


def main():
    name, timeout = sys.argv[1], float(sys.argv[2])
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            button = find(app, name)
            if button is not None:
                button.queryAction().doAction(0)
                print("pressed", name, flush=True)
                return 0
        time.sleep(0.3)
    print("no button named", name, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
