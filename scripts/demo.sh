#!/usr/bin/env bash
# The demo: installs what is missing, builds, makes a Windows machine with the
# whole suite installed (server, second-server and client roles), renames the
# computer as an administrator would, runs "HostSwitch.exe C <new name>" under
# Wine and shows, target by target, what the machine held before and after,
# the exit code and the operation log.
set -euo pipefail
cd "$(dirname "$0")/.."
new_name="${1:-KVSERVER02}"

scripts/install-deps.sh
scripts/build.sh >/dev/null
HS_TOP="$PWD"
. scripts/sample-run.sh
root="$PWD/build/demo"
trap 'hs_sample_stop "$root"' EXIT
hs_sample_prepare "$root" "$new_name"

echo "== HostSwitch.exe C $new_name =="
hs_sample_run "$root" dist/x64/HostSwitch.exe "$new_name"
cat "$root/exit.txt"

echo
echo "== What changed (before -> after) =="
paste -d '\n' "$root/before.txt" "$root/after.txt" | awk 'NR % 2 == 1 { b = $0; next } b != $0 { print "- " b; print "+ " $0; print "" }'
echo "== Unchanged targets: $(paste -d '\n' "$root/before.txt" "$root/after.txt" | awk 'NR % 2 == 1 { b = $0; next } b == $0 { n++ } END { print n + 0 }') of $(wc -l <"$root/before.txt") =="

echo
echo "== The operation log =="
cat "$root/log.txt"
