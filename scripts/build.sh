#!/usr/bin/env bash
# Builds both Windows architectures; leaves dist/x64 and dist/x86.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
for arch in x64 x86; do
  cmake --preset "$arch" -G Ninja >/dev/null
  cmake --build --preset "$arch" -j "$jobs"
done
