#!/usr/bin/env python3
"""Checks that the tree's includes point down only, and draws the picture.

    check_includes.py SOURCE_DIR [--graph]

The libraries sit side by side at the top of the tree; the programs under
tools/ use them. Within the print library (print/), a room may include its
own headers and the public headers of the rooms below it, never a room above:

    core < input < colour < halftone < page < job

A room's private headers (beside its sources) are included by that room
alone, and programs, tests, benchmarks and fuzzers reach the print library
through its public headers (print/include/inkprint/<room>/) only. The output
library (src/) and the stream library (stream/) include nothing of the print
library, and the print library nothing of the stream library. With --graph
the arrows between rooms are printed, with how many includes make each.
Exits 1, listing every include that breaks a rule.
"""
import collections
import os
import re
import sys

ROOMS = ["core", "input", "colour", "halftone", "page", "job"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root, top):
    for folder, _, names in os.walk(os.path.join(root, top)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp", ".c")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root)


def room_of(path):
    """The print library room a file belongs to, or None."""
    parts = path.split(os.sep)
    if parts[0] != "print":
        return None
    if parts[1] == "include":  # print/include/inkprint/<room>/x.h
        return parts[3] if len(parts) > 4 else None
    return parts[1] if len(parts) > 2 else None


def main():
    root = sys.argv[1]
    graph = "--graph" in sys.argv[2:]
    problems = []
    arrows = collections.Counter()
    for top in ["src", "stream", "print", "tools", "tests", "bench", "fuzz"]:
        for path in sources(root, top):
            text = open(os.path.join(root, path), encoding="utf-8").read()
            here = room_of(path)
            for included in INCLUDE.findall(text):
                to = included.split("/")
                if to[0] == "inkprint":
                    if top in ("src", "stream"):
                        problems.append(f"{path}: {top}/ includes the print library ({included})")
                        continue
                    target = to[1] if len(to) > 2 else None
                    if target not in ROOMS:
                        problems.append(f"{path}: {included} is in no room")
                        continue
                    if here is not None:
                        arrows[(here, target)] += 1
                        if ROOMS.index(target) > ROOMS.index(here):
                            problems.append(f"{path}: room {here} includes {included}, "
                                            f"from room {target} above it")
                    else:
                        arrows[(top, target)] += 1
                elif top == "print" and to[0] == "inkstream":
                    problems.append(f"{path}: the print library includes the stream library "
                                    f"({included})")
                elif here is not None and len(to) == 1:
                    # A private header: it must stand beside this room's sources.
                    if not os.path.exists(os.path.join(root, "print", here, included)):
                        problems.append(f"{path}: private header {included} is not in "
                                        f"print/{here}/")
    if graph:
        for (a, b), n in sorted(arrows.items()):
            if a != b:
                print(f"{a:>9} -> {b:<9} {n}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
