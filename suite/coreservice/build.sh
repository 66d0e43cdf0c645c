#!/usr/bin/env bash
# build.sh OUTPUT: builds the core-service stand-in, a native program, with the
# build machine's compiler (CXX, default g++) against Debian's libsqlite3.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build.sh OUTPUT}"
mkdir -p "$(dirname "$out")"
"${CXX_NATIVE:-g++}" -std=c++17 -O2 -Wall -Wextra -o "$out.tmp" "$here/CoreService.cpp" -lsqlite3 -pthread
mv -f "$out.tmp" "$out"
