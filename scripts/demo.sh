#!/usr/bin/env bash
# The demo: installs what is missing, builds, makes a Windows machine with the
# whole suite installed (server, second-server and client roles), renames the
# computer as an administrator would, shows the plan of the change
# ("HostSwitchCmd.exe plan"), runs "HostSwitch.exe C <new name>" under Wine and
# shows, target by target, what the machine held before and after, the exit
# code and the operation log, and last where the old name is still kept
# ("HostSwitchCmd.exe audit").
set -euo pipefail
cd "$(dirname "$0")/.."
new_name="${1:-KVSERVER02}"
old_name="KVSERVER01"  # the sample server's name before the change
# HostSwitchCmd speaks the display language (Japanese in the prefix); the
# README's examples are English. HS_DEMO_LANG=ja shows the Japanese screens.
cmd_lang="${HS_DEMO_LANG:-en}"

scripts/install-deps.sh
scripts/build.sh >/dev/null
HS_TOP="$PWD"
. scripts/sample-run.sh
root="$PWD/build/demo"
trap 'hs_sample_stop "$root"' EXIT
hs_sample_prepare "$root" "$new_name"

echo "== HostSwitchCmd.exe plan $new_name: what the run will do, before it does anything =="
hs_sample_cmd "$root" dist/x64/HostSwitchCmd.exe plan "$new_name" --lang "$cmd_lang"

echo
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

echo
echo "== HostSwitchCmd.exe audit $old_name: where the old name is still kept =="
hs_sample_cmd "$root" dist/x64/HostSwitchCmd.exe audit "$old_name" --lang "$cmd_lang"

echo
echo "== HostSwitchCmd.exe list: the run's journal, from which 'undo' puts everything back =="
hs_sample_cmd "$root" dist/x64/HostSwitchCmd.exe list --lang "$cmd_lang"
