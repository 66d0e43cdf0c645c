#!/usr/bin/env bash
# The demo: installs what is missing, builds, makes a Windows machine with the
# suite installed, runs "HostSwitch.exe C <new name>" on it under Wine and
# shows, target by target, what the machine held before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
new_name="${1:-KVSERVER02}"
machine="testbed/machines/sample-server.txt"

scripts/install-deps.sh
scripts/build.sh >/dev/null
. scripts/wine-env.sh
hs_wine_env
root="$PWD/build/demo"
mkdir -p "$root"
hs_base_prefix "$PWD/build/x64/wine/base"
hs_clone_prefix "$PWD/build/x64/wine/base" "$root/prefix"
export WINEPREFIX="$root/prefix"
hs_start_server "$WINEPREFIX"
trap 'hs_stop_server "$WINEPREFIX"' EXIT

testbed="build/x64/bin/testbed.exe"
win() { "$HS_WINE" "$@" </dev/null; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

win "$testbed" apply "$(winpath "$machine")"
echo "== The machine before the change =="
win "$testbed" dump "$(winpath "$machine")"

echo
echo "== HostSwitch.exe C $new_name =="
win "$testbed" run "\"$(winpath dist/x64/HostSwitch.exe)\" C $new_name"

echo
echo "== The machine after the change =="
win "$testbed" dump "$(winpath "$machine")"
echo
echo "The change run itself is not built yet: HostSwitch now starts, puts the"
echo "suite's Common folder on its search path and ends; nothing above changes."
