# -*- coding: utf-8 -*-
"""What the stand-ins of the Windows modules share: the PC is the Wine
prefix that WINEPREFIX names; its drive C: is the prefix's drive_c."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import subprocess

WINE = "/usr/lib/wine/wine64"


def prefix():
    return os.environ["WINEPREFIX"]


def unix_path(windows_path, wine_prefix=None):
    """C:\\a\\b as a path of this machine, each name found without regard to
    letter case, as Windows finds it."""
    drive, _, rest = windows_path.partition(":")
    path = os.path.join(wine_prefix or prefix(), "drive_" + drive.lower())
    for name in [n for n in rest.replace("/", "\\").split("\\") if n]:
        match = name
        if os.path.isdir(path) and not os.path.exists(os.path.join(path, name)):
            match = next((n for n in os.listdir(path) if n.lower() == name.lower()), name)
        path = os.path.join(path, match)
    return path


def restarts_file():
    """Where win_reboot notes the restarts of the PC: beside its prefix."""
    return os.path.join(os.path.dirname(prefix().rstrip("/")), "restarts.txt")


def run_program(argv, cwd):
    """Runs a Windows program with its Windows path and arguments in the PC;
    its output in the console's code page (932)."""
    result = subprocess.run([WINE] + argv, cwd=unix_path(cwd) if cwd else None, stdin=subprocess.DEVNULL,
                            capture_output=True, check=False)
    return result.returncode, result.stdout.decode("cp932", "replace"), result.stderr.decode("cp932", "replace")
