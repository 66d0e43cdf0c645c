#!/usr/bin/env bash
# Installs what the 32-bit lane needs on top of scripts/install-deps.sh: the
# i386 architecture, 32-bit Wine and the user-mode emulator for i386 programs.
# Safe to run again: it installs only what is missing.
#
# Installing wine32:i386 also upgrades 64-bit system libraries so that both
# architectures carry the same versions; the 64-bit loader keeps working.
set -euo pipefail

packages=(wine32:i386 qemu-user-static)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps-x86: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps-x86: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
