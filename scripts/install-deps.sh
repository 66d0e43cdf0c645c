#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Safe to run again: it installs only what is missing, and needs root (or
# sudo) only then.
set -euo pipefail
here="$(dirname "$0")"
. "$here/apt-packages.sh"

packages=(
  cmake make ninja-build file git
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine64 xvfb xauth
  locales fonts-ipafont-gothic
  liblnk-utils
  googletest libsqlite3-dev sqlite3 g++ python3
  clang libclang-rt-dev
  python3-pefile osslsigncode openssl
  ansible ansible-lint
  imagemagick fonts-wine x11-utils
  python3-markdown chromium chromium-driver
)

hs_install_missing install-deps "${packages[@]}"

if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  hs_need_root install-deps "locale-gen after enabling ja_JP.UTF-8 in /etc/locale.gen"
  echo "install-deps: generating ja_JP.UTF-8"
  hs_as_root sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | hs_as_root tee -a /etc/locale.gen >/dev/null
  hs_as_root locale-gen >/dev/null
fi
