#!/usr/bin/env bash
# Installs what the 32-bit lane needs on top of scripts/install-deps.sh: the
# i386 architecture, 32-bit Wine and the user-mode emulator for i386 programs.
# Safe to run again: it installs only what is missing, and needs root (or
# sudo) only then.
#
# Installing wine32:i386 also upgrades 64-bit system libraries so that both
# architectures carry the same versions; the 64-bit loader keeps working.
set -euo pipefail
here="$(dirname "$0")"
. "$here/apt-packages.sh"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  hs_need_root install-deps-x86 "dpkg --add-architecture i386"
  echo "install-deps-x86: adding the i386 architecture"
  hs_as_root dpkg --add-architecture i386
fi

hs_install_missing install-deps-x86 wine32:i386 qemu-user-static
