#!/usr/bin/python3
"""Lists includes that point up the rooms of the source tree.

    check-layers.py SRC

The rooms of SRC (src/), top to bottom: app and cmd (two front ends that
never include each other), audit, records, engine, targets, support, os.
A file may include from its own room and the rooms below it. Each include
that points up or sideways between the front ends is printed as
"file:line: include" and the exit code is 1; 0 when there is none.
"""
import os
import re
import sys

RANKS = {"app": 6, "cmd": 6, "audit": 5, "records": 4, "engine": 3, "targets": 2, "support": 1, "os": 0}
INCLUDE = re.compile(r'\s*#\s*include\s+"(\w+)/')


def upward_includes(src):
    found = []
    for room, rank in RANKS.items():
        folder = os.path.join(src, room)
        for dirpath, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match or match.group(1) not in RANKS or match.group(1) == room:
                            continue
                        if RANKS[match.group(1)] >= rank:
                            found.append(f"{path}:{number}: {line.strip()}")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = upward_includes(sys.argv[1])
    if not found:
        return 0
    print("\n".join(found))
    print(f"{len(found)} include(s) pointing up a room", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
