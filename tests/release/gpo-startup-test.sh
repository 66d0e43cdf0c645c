#!/usr/bin/env bash
# gpo-startup-test.sh SOURCE_DIR BUILD_DIR WORK_DIR
#
# The Group Policy startup script under Wine's cmd, on the sample client
# installation, with the test build of HostSwitch.exe (it records restart
# requests instead of restarting) on a "share" inside the prefix:
#   - without a new name it does nothing and says so (exit 2);
#   - the first start runs HostSwitch once, which changes the client's files
#     and asks for a restart, and records the exit code with the computer name;
#   - the second start does nothing: same record, no second run or restart;
#   - when the record cannot be written, HostSwitch is not run at all.
set -euo pipefail
src="$1" build="$2" work="$3"
. "$src/scripts/wine-env.sh"
hs_wine_env

base="$build/wine/base"
prefix="$work/prefix"
records="$work/records"
hs_base_prefix "$base"
mkdir -p "$work"
hs_clone_prefix "$base" "$prefix"
export WINEPREFIX="$prefix"
hs_start_server "$prefix"
trap 'hs_stop_server "$prefix"; rm -rf "$work"' EXIT

winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
startup() {  # startup [NEWNAME]: one computer start running the script
  local rc=0
  HS_TEST_DIR="$(winpath "$records")" "$HS_WINE" cmd /c 'C:\share\HostSwitch\HostSwitch-startup.cmd' "$@" \
    </dev/null >"$work/stdout" 2>"$work/stderr" || rc=$?
  echo "$rc"
}
count_lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }

share="$prefix/drive_c/share/HostSwitch"
mkdir -p "$share" "$records"
cp "$src/deploy/gpo/HostSwitch-startup.cmd" "$build/testbin/HostSwitch.exe" "$share/"
"$HS_WINE" "$build/bin/testbed.exe" apply "$(winpath "$src/testbed/machines/sample-client.txt")" </dev/null >/dev/null
computer="$("$HS_WINE" cmd /c echo %COMPUTERNAME% </dev/null | tr -d '\r')"
record="$share/results/$computer.txt"
log="$prefix/drive_c/KORVANI/Log/TandorInst/HostSwitchログ.TXT"
client_ini="$prefix/drive_c/KORVANI/Client/KvClient.ini"

# No name: nothing is recorded and nothing runs.
rc="$(startup)"
[ "$rc" = 2 ] || fail "without a name the script ended with $rc, not 2"
grep -q 'give the new server name' "$work/stderr" || fail "without a name the script did not say what is missing"
[ ! -e "$record" ] && [ ! -e "$log" ] || fail "without a name the script recorded or ran something"

# First start: one run, recorded with its exit code.
rc="$(startup KVSERVER02)"
[ "$rc" = 0 ] || fail "first start ended with $rc: $(cat "$work/stderr")"
grep -qx "$computer,0,\".*\",\"KVSERVER02\"" <(tr -d '\r' <"$record") || fail "record after the first start: $(cat "$record")"
[ "$(count_lines "$records/restart.txt")" = 1 ] || fail "the first start did not ask for exactly one restart"
grep -q 'ServerName="KVSERVER02"' <(tr -d '\r' <"$client_ini") || fail "the client's KvClient.ini was not changed"
cp "$record" "$work/first-record"
log_size="$(stat -c %s "$log")"

# Second start: nothing.
rc="$(startup KVSERVER02)"
[ "$rc" = 0 ] || fail "second start ended with $rc"
cmp -s "$record" "$work/first-record" || fail "the second start changed the record: $(cat "$record")"
[ "$(count_lines "$records/restart.txt")" = 1 ] || fail "the second start asked for another restart"
[ "$(stat -c %s "$log")" = "$log_size" ] || fail "the second start ran HostSwitch again"

# A share where the record cannot be written: HostSwitch must not run.
rm -rf "$share/results" "$log"
touch "$share/results"
rc="$(startup KVSERVER03)"
[ "$rc" = 1 ] || fail "with an unwritable record the script ended with $rc, not 1"
[ ! -e "$log" ] || fail "HostSwitch ran although its record could not be written"
[ "$(count_lines "$records/restart.txt")" = 1 ] || fail "a restart was asked for without a record"
echo "startup script: first start ran and recorded, second start did nothing, no record no run"
