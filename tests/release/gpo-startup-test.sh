#!/usr/bin/env bash
# gpo-startup-test.sh SOURCE_DIR BUILD_DIR WORK_DIR RECORDS_DIR
#
# The Group Policy start-up script under Wine's cmd on three classroom PCs
# (each a prefix with the sample client) that share one results folder, with
# the build's HostSwitchCmd.exe on the "share" and a recording stand-in for
# each PC's shutdown.exe:
#   - bad parameters: nothing is recorded or run (exit 2);
#   - first start: PC101 switches and asks for a restart only once its record
#     holds code 0; PC102 (remote update delivering) ends with its code
#     recorded and nothing waits for anyone; PC103 uses the new name already;
#     each leaves its run report and operation log beside its record;
#   - second start: nothing happens on any PC;
#   - a share that cannot be reached: nothing runs (exit 53);
#   - undo: PC101 is put back, recorded and restarted the same way; the
#     others have nothing to undo; a second undo start does nothing.
# The records after the first starts and after the undo are left in
# RECORDS_DIR/switched and RECORDS_DIR/undone for the report's test.
set -euo pipefail
src="$1" build="$2" work="$3" records_out="$4"
. "$src/tests/release/rollout-pcs.sh"

new_name=KVSERVER02
# Time a start may take before the test calls it hanging (a box, a wait).
start_limit=300

rollout_classroom "$build" "$work" "$new_name"

share="$work/share"
records="$share/results/$new_name"
mkdir -p "$share/results"
cp "$src/deploy/gpo/HostSwitch-startup.cmd" "$build/bin/HostSwitchCmd.exe" "$share/"

# start PC SCRIPT ARGS...: one computer start running the script; sets rc.
start() {
  local pc="$1" script="$2"
  shift 2
  local action=run
  [ "${2:-}" = undo ] && action=undo
  rc=0
  HS_SHUTDOWN_CALLS="$(rollout_winpath "$work/$pc")\\shutdown-calls.txt" \
    HS_SHUTDOWN_SEES="$(rollout_winpath "$records")\\$pc.$action.txt" \
    timeout "$start_limit" env WINEPREFIX="$work/$pc/prefix" "$HS_WINE" cmd /c "$script" "$@" \
    </dev/null >"$work/$pc/stdout" 2>"$work/$pc/stderr" || rc=$?
  [ "$rc" != 124 ] || fail "$pc: the start did not end within $start_limit s (something waits)"
}
share_script="$(rollout_winpath "$share")\\HostSwitch-startup.cmd"
calls() { [ -f "$work/$1/shutdown-calls.txt" ] && wc -l <"$work/$1/shutdown-calls.txt" || echo 0; }
record_of() { tr -d '\r' <"$records/$1.$2.txt"; }
log_of() { echo "$work/$1/prefix/drive_c/KORVANI/Log/TandorInst/HostSwitchログ.TXT"; }
client_ini() { tr -d '\r' <"$work/$1/prefix/drive_c/KORVANI/Client/KvClient.ini"; }
log_size() { [ -f "$(log_of "$1")" ] && stat -c %s "$(log_of "$1")" || echo 0; }

# Bad parameters: nothing is recorded, nothing runs.
for args in "" "A:B" ".." "$new_name undo Z:\\x extra"; do
  # shellcheck disable=SC2086
  start PC101 "$share_script" $args
  [ "$rc" = 2 ] || fail "parameters \"$args\": the script ended with $rc, not 2"
  grep -q 'give the new server name' "$work/PC101/stderr" || fail "parameters \"$args\": no word on what is wrong"
done
[ ! -e "$records" ] && [ "$(log_size PC101)" = 0 ] || fail "bad parameters recorded or ran something"

# First start of each PC.
for pc in "${rollout_pcs[@]}"; do start "$pc" "$share_script" "$new_name"; eval "first_$pc=$rc"; done
[ "$first_PC101" = 0 ] || fail "PC101 ended with $first_PC101: $(cat "$work/PC101/stderr")"
[ "$first_PC102" = 1 ] || fail "PC102 ended with $first_PC102, not 1"
[ "$first_PC103" = 3 ] || fail "PC103 ended with $first_PC103, not 3"
for pc in "${rollout_pcs[@]}"; do
  eval "code=\$first_$pc"
  record_of "$pc" run | grep -qx "code=$code" || fail "$pc's record: $(record_of "$pc" run)"
  record_of "$pc" run | grep -qx "name=$new_name" || fail "$pc's record does not name $new_name"
  head -c 3 "$records/$pc.run.csv" | cmp -s - <(printf '\xEF\xBB\xBF') || fail "$pc: no run report beside its record"
  if [ "$pc" = PC103 ]; then  # a run that finds the new name in use writes no log
    [ ! -e "$records/$pc.run.log.txt" ] || fail "$pc: a log beside its record, though its run wrote none"
  else
    cmp -s "$records/$pc.run.log.txt" "$(log_of "$pc")" || fail "$pc: the operation log beside its record is not the PC's"
  fi
done
# The restart: asked for once, by full path, when the record held the code.
[ "$(calls PC101)" = 1 ] || fail "PC101 asked for $(calls PC101) restarts, not 1"
call="$(tr -d '\r' <"$work/PC101/shutdown-calls.txt")"
case "${call,,}" in
  '"c:\windows\system32\shutdown.exe" /r /t 60 '*'| name=kvserver02;action=run;begun='*';code=0;') ;;
  *) fail "PC101's restart request: $call" ;;
esac
[ "$(calls PC102)" = 0 ] && [ "$(calls PC103)" = 0 ] || fail "a PC that did not switch asked for a restart"
grep -qE 'ServerName="?KVSERVER02"?$' <(client_ini PC101) || fail "PC101's KvClient.ini was not changed"
grep -qE 'ServerName="?KVSERVER01"?$' <(client_ini PC102) || fail "PC102's KvClient.ini was changed"
grep -q ',change,' "$records/PC101.run.csv" || fail "PC101's run report shows no changed line"
mkdir -p "$records_out"
rm -rf "$records_out/switched"
cp -a "$records" "$records_out/switched"

# Second start: nothing happens anywhere.
state_of() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
state_of "$share/results" >"$work/results-before"
for pc in "${rollout_pcs[@]}"; do
  size="$(log_size "$pc")"
  start "$pc" "$share_script" "$new_name"
  [ "$rc" = 0 ] || fail "$pc's second start ended with $rc"
  [ "$(log_size "$pc")" = "$size" ] || fail "$pc's second start ran HostSwitchCmd again"
done
state_of "$share/results" | cmp -s - "$work/results-before" || fail "a second start changed the records"
[ "$(calls PC101)" = 1 ] || fail "a second start asked for a restart"

# A share that cannot be reached (the script itself from the GPO's folder).
mkdir -p "$work/PC102/prefix/drive_c/gpo"
cp "$src/deploy/gpo/HostSwitch-startup.cmd" "$work/PC102/prefix/drive_c/gpo/"
mv "$share" "$share.away"
size="$(log_size PC102)"
start PC102 'C:\gpo\HostSwitch-startup.cmd' KVSERVER03 "$(rollout_winpath "$work")\\share"
mv "$share.away" "$share"
[ "$rc" = 53 ] || fail "without the share the script ended with $rc, not 53"
grep -q 'cannot be reached' "$work/PC102/stderr" || fail "without the share the script did not say so"
[ "$(log_size PC102)" = "$size" ] && [ ! -e "$share/results/KVSERVER03" ] || fail "without the share something ran"

# Undo of the fleet: only the PC that switched is put back.
for pc in "${rollout_pcs[@]}"; do start "$pc" "$share_script" "$new_name" undo; eval "undo_$pc=$rc"; done
[ "$undo_PC101" = 0 ] || fail "PC101's undo ended with $undo_PC101: $(cat "$work/PC101/stderr")"
record_of PC101 undo | grep -qx 'code=0' || fail "PC101's undo record: $(record_of PC101 undo)"
grep -qE 'ServerName="?KVSERVER01"?$' <(client_ini PC101) || fail "PC101's KvClient.ini was not put back"
[ -s "$records/PC101.undo.csv" ] && cmp -s "$records/PC101.undo.log.txt" "$(log_of PC101)" ||
  fail "PC101: no undo report or log beside its undo record"
[ "$(calls PC101)" = 2 ] || fail "PC101 asked for $(calls PC101) restarts in all, not 2"
tail -n 1 "$work/PC101/shutdown-calls.txt" | tr -d '\r' | grep -q '| name=KVSERVER02;action=undo;.*;code=0;$' ||
  fail "PC101's restart after the undo came before its record: $(tail -n 1 "$work/PC101/shutdown-calls.txt")"
for pc in PC102 PC103; do
  eval "code=\$undo_$pc"
  [ "$code" = 0 ] && [ ! -e "$records/$pc.undo.txt" ] && [ "$(calls "$pc")" = 0 ] ||
    fail "$pc had nothing to undo, but its undo start ended with $code or left a record or a restart"
done
state_of "$share/results" >"$work/results-undone"
start PC101 "$share_script" "$new_name" undo
[ "$rc" = 0 ] && [ "$(calls PC101)" = 2 ] || fail "a second undo start did something"
state_of "$share/results" | cmp -s - "$work/results-undone" || fail "a second undo start changed the records"
rm -rf "$records_out/undone"
cp -a "$records" "$records_out/undone"
echo "start-up script: 3 PCs switched, failed, already; second starts idle; no share no run; undo recorded"
