#!/usr/bin/python3
"""Lists direct calls of platform functions that must go through os::sys.

    check-seam.py --nm NM --syscalls src/os/Sys.h OBJECT...

Reads the names of the table HS_SYSCALLS in the seam's header and the
undefined symbols of each object file (with the toolchain's nm). An object
outside src/os that refers to one of those functions itself, by its import
entry or its plain name, calls the platform past the seam: each such
reference is printed as "object: function" and the exit code is 1. Exit code
0 when every object reaches them only through the table.
"""
import argparse
import os
import re
import subprocess
import sys

SYSCALL_ENTRY = re.compile(r"\bX\((\w+),\s*k\w+\)")
# Where the table itself lives: the one place that may name the functions.
SEAM_FOLDER = os.path.join("src", "os", "")
# How a reference to an imported function is spelled in an object file of the
# 64-bit build (the 32-bit build adds "_" and "@bytes").
IMPORT_PREFIX = "__imp_"


def seam_functions(header):
    with open(header, encoding="utf-8") as f:
        names = set(SYSCALL_ENTRY.findall(f.read()))
    if not names:
        sys.exit(f"check-seam: no HS_SYSCALLS entries in {header}")
    return names


def undefined_symbols(nm, obj):
    out = subprocess.run([nm, "-u", obj], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def called_past_seam(symbols, functions):
    called = set()
    for symbol in symbols:
        name = symbol[len(IMPORT_PREFIX):] if symbol.startswith(IMPORT_PREFIX) else symbol
        if name in functions:
            called.add(name)
    return sorted(called)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--syscalls", required=True)
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()

    functions = seam_functions(args.syscalls)
    found = []
    for obj in args.objects:
        if SEAM_FOLDER in obj:
            continue
        for name in called_past_seam(undefined_symbols(args.nm, obj), functions):
            found.append(f"{obj}: {name}")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} direct call(s) of functions that go through os::sys", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
