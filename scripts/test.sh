#!/usr/bin/env bash
# Installs what is missing, builds both architectures and runs every test
# (the test presets of CMakePresets.json): the native tests of the portable
# parts, the Windows tests under Wine (each in its own clone of one base
# prefix) and the checks of the shipped build and its release archive.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
status=0
if [ -f native/CMakeLists.txt ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$(nproc)"
  ctest --preset native || status=1
fi
ctest --preset x64 || status=1
ctest --preset x86 || status=1
# The fuzz targets, briefly, on their checked-in seed corpora: a crash fails.
scripts/fuzz.sh "${HS_FUZZ_SECONDS:-20}" || status=1
# The shipped 32-bit build through the default change run, compared with the
# x64 build. Where the kernel cannot run the lane, it says why in one line
# (exit code 3) and the rest decides; anywhere else it must pass.
lane=0
scripts/x86-lane.sh || lane=$?
[ "$lane" -eq 0 ] || [ "$lane" -eq 3 ] || status=1
exit "$status"
