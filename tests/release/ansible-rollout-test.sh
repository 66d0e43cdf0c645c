#!/usr/bin/env bash
# ansible-rollout-test.sh SOURCE_DIR BUILD_DIR WORK_DIR RECORDS_DIR
#
# The playbook's own control flow, for real: ansible-playbook over three
# classroom PCs (Wine prefixes with the sample client: PC101 switches, PC102
# fails because remote update is delivering, PC103 uses the new name
# already). The Windows modules are stand-ins of a test collection
# (tests/release/ansible/collections) that act in each PC's prefix, reached
# through a connection of that collection; everything else is Ansible's own.
#   1. --check: each PC's plan is shown (PC102's says it would fail, which
#      fails the play); a whole-machine snapshot of every PC is the same
#      before and after, and no record or results.csv is written;
#   2. --limit PC101: PC101 switches and is restarted; results.csv lists all
#      three PCs (the others waiting);
#   3. a plain run: PC102 fails (the play fails), PC103 already; PC101 is not
#      run again; results.csv has every PC with its state and meaning;
#   4. every PC failing (a configuration of an old version, new name
#      KVSERVER03): results.csv is still written, every PC failed;
#   5. undo: PC101 is put back and restarted; the others are left alone.
# The records are left in RECORDS_DIR/ansible for the report's test.
set -euo pipefail
src="$1" build="$2" work="$3" records_out="$4"
. "$src/tests/release/rollout-pcs.sh"

new_name=KVSERVER02

rollout_classroom "$build" "$work" "$new_name"

{
  echo "[classroom]"
  for pc in "${rollout_pcs[@]}"; do echo "$pc hs_wine_prefix=$work/$pc/prefix"; done
  echo "[classroom:vars]"
  echo "ansible_connection=hstest.wine.prefix"
} >"$work/inventory.ini"
results="$work/results"
export ANSIBLE_COLLECTIONS_PATH="$src/tests/release/ansible/collections"
export ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TEMP="$work/ansible-tmp"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0

# playbook LOG ARGS...: one ansible-playbook run; sets rc.
playbook() {
  local log="$1"
  shift
  rc=0
  (cd "$src/deploy/ansible" && ansible-playbook -i "$work/inventory.ini" hostswitch-rollout.yml \
    -e "hostswitch_program=$build/bin/HostSwitchCmd.exe" -e "hostswitch_results_dir=$results" "$@") \
    >"$work/$log.log" 2>&1 || rc=$?
}
# The rows of a results.csv without its time column, sorted: "computer,state,code,changed,failed,log".
rows() {
  python3 - "$1" <<'PY'
import csv, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f))
assert rows[0] == ["computer", "state", "code", "meaning", "time", "changed", "failed", "log"], rows[0]
for r in sorted(rows[1:]):
    print(",".join([r[0], r[1], r[2], r[5], r[6], r[7]]))
PY
}
expect_rows() {  # expect_rows FILE WHAT EXPECTED-LINES
  local got
  got="$(rows "$1")"
  [ "$got" = "$3" ] || fail "$2: results.csv holds
$got
instead of
$3"
}
snapshot() {
  local pc
  for pc in "${rollout_pcs[@]}"; do
    rollout_win "$work/$pc" "$build/testbin/hs_machine_snapshot.exe" | tr -d '\r' >"$work/$pc/snapshot-$1.txt"
  done
}
restarts() { [ -f "$work/$1/restarts.txt" ] && wc -l <"$work/$1/restarts.txt" || echo 0; }
client_ini() { tr -d '\r' <"$work/$1/prefix/drive_c/KORVANI/Client/KvClient.ini"; }

# 1. --check: plans shown, nothing changed on any PC or in results/.
snapshot before
playbook check -e "hostswitch_new_name=$new_name" --check
[ "$rc" = 2 ] || fail "--check ended with $rc, not 2 (PC102 would fail): $(tail -n 30 "$work/check.log")"
grep -qE 'PC102 +: .*failed=1' "$work/check.log" && grep -q 'would not start' "$work/check.log" ||
  fail "--check did not show that PC102 would fail, and why"
snapshot after
for pc in "${rollout_pcs[@]}"; do
  diff -u "$work/$pc/snapshot-before.txt" "$work/$pc/snapshot-after.txt" >&2 || fail "--check changed $pc"
done
[ "$(grep -c 'KvClient.ini' "$work/check.log")" -ge 2 ] || fail "--check showed no plan of the PCs that would change"
grep -q "The server name is already $new_name" "$work/check.log" || fail "--check did not show PC103's plan"
[ ! -e "$results" ] || fail "--check wrote into results/: $(find "$results")"

# 2. --limit PC101.
playbook limit -e "hostswitch_new_name=$new_name" --limit PC101
[ "$rc" = 0 ] || fail "--limit PC101 ended with $rc: $(tail -n 30 "$work/limit.log")"
expect_rows "$results/$new_name/results.csv" "--limit PC101" "PC101,switched,0,9,0,PC101.run.log.txt
PC102,waiting,,,,
PC103,waiting,,,,"
[ "$(restarts PC101)" = 1 ] || fail "PC101 was restarted $(restarts PC101) times, not once"
grep -qE 'ServerName="?KVSERVER02"?$' <(client_ini PC101) || fail "PC101's KvClient.ini was not changed"
[ ! -e "$work/PC102/prefix/drive_c/Program Files/HostSwitch" ] || fail "--limit PC101 touched PC102"
cmp -s "$results/$new_name/PC101.run.log.txt" "$work/PC101/prefix/drive_c/KORVANI/Log/TandorInst/HostSwitchログ.TXT" ||
  fail "PC101's operation log was not fetched from where the run said"

# 3. A plain run: the failure fails the play only after every PC is recorded.
playbook plain -e "hostswitch_new_name=$new_name"
[ "$rc" = 2 ] || fail "the run with a failing PC ended with $rc, not 2"
grep -qE 'PC102 +: .*failed=1' "$work/plain.log" || fail "PC102 did not fail the play"
expect_rows "$results/$new_name/results.csv" "the plain run" "PC101,switched,0,9,0,PC101.run.log.txt
PC102,failed,1,0,0,PC102.run.log.txt
PC103,already,3,0,0,"
[ "$(restarts PC101)" = 1 ] && [ "$(restarts PC102)" = 0 ] && [ "$(restarts PC103)" = 0 ] ||
  fail "restarts after the plain run: PC101 $(restarts PC101), PC102 $(restarts PC102), PC103 $(restarts PC103)"
grep -q '失敗した。動作ログの !! 行で理由を確認' "$results/$new_name/results.csv" || fail "PC102's meaning is not in results.csv"
cp -a "$results/$new_name" "$work/switched"

# 4. Every PC failing.
printf '[SYSTEM]\r\nVer=1\r\n' >"$work/old.ini"
playbook all-fail -e hostswitch_new_name=KVSERVER03 -e "hostswitch_config=$work/old.ini"
[ "$rc" = 2 ] || fail "the run in which every PC fails ended with $rc, not 2"
expect_rows "$results/KVSERVER03/results.csv" "every PC failing" "PC101,failed,1,0,0,PC101.run.log.txt
PC102,failed,1,0,0,PC102.run.log.txt
PC103,failed,1,0,0,PC103.run.log.txt"

# 5. Undo.
playbook undo -e "hostswitch_new_name=$new_name" -e hostswitch_undo=true
[ "$rc" = 0 ] || fail "the undo ended with $rc: $(tail -n 30 "$work/undo.log")"
grep -qE 'ServerName="?KVSERVER01"?$' <(client_ini PC101) || fail "PC101's KvClient.ini was not put back"
[ "$(restarts PC101)" = 2 ] || fail "PC101 was not restarted after its undo"
[ ! -e "$results/$new_name/PC102.undo.txt" ] && [ ! -e "$results/$new_name/PC103.undo.txt" ] ||
  fail "the undo ran on a PC that had not switched"
expect_rows "$results/$new_name/results.csv" "the undo" "PC101,undone,0,5,0,PC101.undo.log.txt
PC102,failed,1,0,0,PC102.run.log.txt
PC103,already,3,0,0,"

mkdir -p "$records_out"
rm -rf "$records_out/ansible"
mkdir -p "$records_out/ansible"
cp -a "$work/switched" "$records_out/ansible/switched"
cp -a "$results/KVSERVER03" "$records_out/ansible/all-failed"
cp -a "$results/$new_name" "$records_out/ansible/undone"
echo "playbook: --check changed nothing, --limit, a failing PC, every PC failing and undo all recorded"
