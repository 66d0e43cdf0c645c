#!/usr/bin/env bash
# intune-test.sh SOURCE_DIR BUILD_DIR WORK_DIR
#
# What can be tried here of the Intune and Configuration Manager recipe: the
# install command (deploy/intune/HostSwitch-install.cmd, under Wine's cmd)
# and the command of the detection rule (HostSwitch-detect.ps1 runs the
# installed "HostSwitchCmd.exe audit NEWNAME --csv" and takes exit code 1 with
# a covered place for "this PC uses the new name"), on three PCs: PC101 switches, PC102 fails (remote update
# delivering), PC103 uses the new name already.
#   - the install's exit codes are those of the guide's table: 0 (restart),
#     1 (failure), 3 (success); without a name 2;
#   - the detection's command says "uses the new name" after a switch and on
#     PC103, "not yet" on the failed PC;
#   - the uninstall ("NEWNAME undo") puts back PC101 only: PC102 and PC103,
#     whose install changed nothing, keep the journal of an earlier run.
set -euo pipefail
src="$1" build="$2" work="$3"
. "$src/tests/release/rollout-pcs.sh"

new_name=KVSERVER02
declare -A install_code=([PC101]=0 [PC102]=1 [PC103]=3)
declare -A detected_after=([PC101]=yes [PC102]=no [PC103]=yes)

rollout_classroom "$build" "$work" "$new_name"

detect="$src/deploy/intune/HostSwitch-detect.ps1"
# The detection rule runs exactly the command tried below.
grep -q "^\$NewName = 'KVSERVER02'" "$detect" && grep -q '& $Program audit $NewName --csv $Csv' "$detect" &&
  grep -q "if (\$Code -eq 1 -and (Import-Csv -LiteralPath \$Csv | Where-Object { \$_.covered -eq 'yes' }))" "$detect" &&
  grep -q "Join-Path \$HostSwitchFolder 'HostSwitchCmd.exe'" "$detect" &&
  grep -q "Join-Path \$HostSwitchFolder 'detect.csv'" "$detect" ||
  fail "HostSwitch-detect.ps1 no longer runs the command tried here"

package="$work/package"
mkdir -p "$package"
cp "$src/deploy/intune/HostSwitch-install.cmd" "$build/bin/HostSwitchCmd.exe" "$package/"
install_cmd="$(rollout_winpath "$package")\\HostSwitch-install.cmd"

# detected PC: the detection's command in the folder the install used; "yes" when it ends with 1
# and its CSV has a place that the configuration covers.
detected() {
  local folder="$work/$1/prefix/drive_c/Program Files/HostSwitch" rc=0
  [ -f "$folder/HostSwitchCmd.exe" ] || { echo no; return; }
  (cd "$folder" && WINEPREFIX="$work/$1/prefix" "$HS_WINE" 'C:\Program Files\HostSwitch\HostSwitchCmd.exe' audit \
    "$new_name" --csv 'C:\Program Files\HostSwitch\detect.csv' </dev/null >/dev/null 2>&1) || rc=$?
  if [ "$rc" = 1 ] && python3 -c 'import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
sys.exit(0 if any(r["covered"] == "yes" for r in rows) else 1)' "$folder/detect.csv"; then
    echo yes
  else
    echo no
  fi
}

rc=0
rollout_win "$work/PC101" cmd /c "$install_cmd" >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "the install without a name ended with $rc, not 2"
for pc in "${rollout_pcs[@]}"; do
  rc=0
  rollout_win "$work/$pc" cmd /c "$install_cmd" "$new_name" >"$work/$pc.out" 2>&1 || rc=$?
  [ "$rc" = "${install_code[$pc]}" ] || fail "$pc: the install ended with $rc, not ${install_code[$pc]}"
  [ "$(detected "$pc")" = "${detected_after[$pc]}" ] || fail "$pc: detected after the install: $(detected "$pc")"
done
client_ini() { tr -d '\r' <"$work/$1/prefix/drive_c/KORVANI/Client/KvClient.ini"; }
grep -qE 'ServerName="?KVSERVER02"?$' <(client_ini PC101) || fail "the install did not switch PC101"

# PC103 has a run of another roll-out (to KVSERVER09) as its last journal,
# which the uninstall must not put back.
rollout_win "$work/PC103" 'C:\Program Files\HostSwitch\HostSwitchCmd.exe' run KVSERVER09 >/dev/null 2>&1 ||
  fail "PC103: the other roll-out's run failed"
client_ini PC103 >"$work/PC103.ini"
for pc in "${rollout_pcs[@]}"; do
  rc=0
  rollout_win "$work/$pc" cmd /c "$install_cmd" "$new_name" undo >"$work/$pc.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "$pc: the uninstall ended with $rc, not 0: $(cat "$work/$pc.out")"
done
grep -qE 'ServerName="?KVSERVER01"?$' <(client_ini PC101) || fail "the uninstall did not put PC101 back"
[ "$(detected PC101)" = no ] || fail "PC101 is still detected after the uninstall"
client_ini PC103 | cmp -s - "$work/PC103.ini" || fail "the uninstall put back a run on PC103 that its install had not made"
echo "Intune/ConfigMgr: install codes 0, 1, 3 as the guide says; detection; the uninstall puts back only its own switch"
