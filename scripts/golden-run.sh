#!/usr/bin/env bash
# golden-run.sh EXE [EXPECTED]
# The golden run: installs the sample server in a fresh prefix, runs
# "EXE C KVSERVER02" (the configuration the program carries), and compares
# every target afterwards (registry values with types, file bytes, shortcut
# properties, core-database entries, service states, the remote-update
# launcher's calls, the exit code) with the expected result checked into the
# repository. Any change of behaviour shows up as a diff of that file.
#
# HS_GOLDEN_UPDATE=1 writes the result into EXPECTED instead of comparing.
set -euo pipefail
HS_TOP="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "$1")"
expected="${2:-$HS_TOP/tests/golden/sample-server.expected.txt}"
root="${HS_GOLDEN_DIR:-$HS_TOP/build/golden/$(basename "$(dirname "$exe")")}"
. "$HS_TOP/scripts/sample-run.sh"
trap 'hs_sample_stop "$root"' EXIT
hs_sample_prepare "$root"
hs_sample_run "$root" "$exe"
hs_sample_result "$root" >"$root/result.txt"
if [ "${HS_GOLDEN_UPDATE:-0}" = 1 ]; then
  mkdir -p "$(dirname "$expected")"
  cp "$root/result.txt" "$expected"
  echo "golden-run: wrote $(basename "$expected")"
  exit 0
fi
if ! diff -u "$expected" "$root/result.txt"; then
  echo "golden-run: the result differs from $(basename "$expected") (log: $root/log.txt)" >&2
  exit 1
fi
echo "golden-run: $(wc -l <"$expected") lines as expected"
