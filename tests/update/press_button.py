#!/usr/bin/env python3
"""Waits for a visible push button of the given accessible name in a running program and presses it,
through the accessibility bus, as a screen reader user would. Exits 0 when pressed, 1 on time-out."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "atspi"))
import atspi_tree  # noqa: E402


def main():
    name, timeout = sys.argv[1], float(sys.argv[2])
    try:
        atspi_tree.wait_and_press(timeout, name)
    except atspi_tree.Timeout as error:
        print(error, file=sys.stderr)
        return 1
    print("pressed", name, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
