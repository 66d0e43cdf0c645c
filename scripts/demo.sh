#!/usr/bin/env bash
# The demo: installs what is missing, builds, makes a Windows machine with the
# whole suite installed (server, second-server and client roles), renames the
# computer as an administrator would, runs "HostSwitch.exe C <new name>" under
# Wine and shows, target by target, what the machine held before and after,
# the exit code and the operation log.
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
coreservice="$PWD/build/x64/bin/suite/hs-coreservice"
stop_all() {
  "$coreservice" --stop --port-file "$WINEPREFIX/drive_c/KORVANI/CoreDb/core.db.port" >/dev/null 2>&1 || true
  hs_stop_server "$WINEPREFIX"
}
trap stop_all EXIT

testbed="$PWD/build/x64/bin/testbed.exe"
win() { "$HS_WINE" "$@" </dev/null; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

win "$testbed" apply "$(winpath "$machine")"
# The administrator has renamed the computer; HostSwitch now moves the suite.
for key in ComputerName ActiveComputerName; do
  win reg add "HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\$key" /v ComputerName /d "$new_name" /f \
    >/dev/null 2>&1
done
win "$testbed" dump "$(winpath "$machine")" >"$root/before.txt"

echo "== HostSwitch.exe C $new_name =="
mkdir -p "$root/work"
cp dist/x64/HostSwitch.exe "$root/work/"
# The real program asks Windows to restart at the end; in this prefix that
# only ends the prefix's own processes.
(cd "$root/work" && timeout 600 "$HS_WINE" "$testbed" run "\"$(winpath "$root/work/HostSwitch.exe")\" C $new_name") | tee "$root/exit.txt"
win "$testbed" dump "$(winpath "$machine")" >"$root/after.txt"

echo
echo "== What changed (before -> after) =="
paste -d '\n' "$root/before.txt" "$root/after.txt" | awk 'NR % 2 == 1 { b = $0; next } b != $0 { print "- " b; print "+ " $0; print "" }'
echo "== Unchanged targets: $(paste -d '\n' "$root/before.txt" "$root/after.txt" | awk 'NR % 2 == 1 { b = $0; next } b == $0 { n++ } END { print n + 0 }') of $(wc -l <"$root/before.txt") =="

echo
echo "== The operation log =="
iconv -f CP932 -t UTF-8 "$WINEPREFIX/drive_c/KORVANI/Log/TandorInst/HostSwitchログ.TXT"
