#!/usr/bin/env bash
# Installs what is missing, builds both architectures and runs every test:
# the Windows tests under Wine (each in its own clone of one base prefix) and
# the native tests of the portable parts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
status=0
if [ -f native/CMakeLists.txt ]; then
  cmake --preset native -G Ninja >/dev/null
  cmake --build --preset native -j "$(nproc)"
  ctest --test-dir build/native --output-on-failure || status=1
fi
ctest --test-dir build/x64 --output-on-failure -j 2 || status=1

# The shipped 32-bit build through the default change run, compared with the x64 build.
scripts/x86-lane.sh || status=1

exit "$status"
