# The sample installation and one run of HostSwitch on it; source this file.
# Shared by the demo, the golden run and the 32-bit lane.
#
#   hs_sample_prepare ROOT [NEW NAME]   prefix ROOT/prefix with the sample server
#                                       installed, renamed to NEW NAME; dumps
#                                       ROOT/before.txt
#   hs_sample_run ROOT EXE [NEW NAME]   runs "EXE C NEW NAME" there; ROOT/exit.txt,
#                                       ROOT/after.txt, ROOT/log.txt (UTF-8)
#   hs_sample_cmd ROOT EXE ARGS...      runs the console program EXE with ARGS there;
#                                       prints its output (UTF-8) and exit code
#   hs_sample_result ROOT               what the machine holds after the run, with
#                                       what varies between runs (process ids,
#                                       times) put into words; for comparing
#   hs_sample_stop ROOT                 ends the core service and the wineserver
#
# Needs a built tree (build/x64) and HS_TOP set to the checkout.

HS_SAMPLE_MACHINE="testbed/machines/sample-server.txt"
HS_SAMPLE_NAME_DEFAULT="KVSERVER02"

. "$HS_TOP/scripts/wine-env.sh"

hs_winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

hs_sample_win() { WINEPREFIX="$HS_SAMPLE_PREFIX" "$HS_WINE" "$@" </dev/null; }

hs_sample_prepare() {
  local root="$1" new_name="${2:-$HS_SAMPLE_NAME_DEFAULT}"
  hs_wine_env
  mkdir -p "$root"
  hs_base_prefix "$HS_TOP/build/x64/wine/base"
  [ -d "$root/prefix" ] && hs_stop_server "$root/prefix"
  hs_clone_prefix "$HS_TOP/build/x64/wine/base" "$root/prefix"
  export HS_SAMPLE_PREFIX="$root/prefix"
  hs_start_server "$HS_SAMPLE_PREFIX"
  local testbed="$HS_TOP/build/x64/bin/testbed.exe"
  hs_sample_win "$testbed" apply "$(hs_winpath "$HS_TOP/$HS_SAMPLE_MACHINE")"
  # The administrator has renamed the computer; HostSwitch now moves the suite.
  local key
  for key in ComputerName ActiveComputerName; do
    hs_sample_win reg add "HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\$key" /v ComputerName \
      /d "$new_name" /f >/dev/null 2>&1
  done
  hs_sample_win "$testbed" dump "$(hs_winpath "$HS_TOP/$HS_SAMPLE_MACHINE")" | tr -d '\r' >"$root/before.txt"
}

hs_sample_run() {
  local root="$1" exe="$2" new_name="${3:-$HS_SAMPLE_NAME_DEFAULT}"
  local testbed="$HS_TOP/build/x64/bin/testbed.exe"
  mkdir -p "$root/work"
  cp "$exe" "$root/work/"
  # The program asks Windows to restart at the end; in this prefix that only
  # ends the prefix's own processes.
  (cd "$root/work" && timeout 600 env WINEPREFIX="$HS_SAMPLE_PREFIX" "$HS_WINE" "$testbed" run \
    "\"$(hs_winpath "$root/work/$(basename "$exe")")\" C $new_name" </dev/null) | tr -d '\r' >"$root/exit.txt"
  hs_sample_win "$testbed" dump "$(hs_winpath "$HS_TOP/$HS_SAMPLE_MACHINE")" | tr -d '\r' >"$root/after.txt"
  iconv -f CP932 -t UTF-8 "$HS_SAMPLE_PREFIX/drive_c/KORVANI/Log/TandorInst/HostSwitchログ.TXT" >"$root/log.txt"
}

hs_sample_cmd() {
  local root="$1" exe="$2"
  shift 2
  mkdir -p "$root/work"
  cp "$exe" "$root/work/"
  local status=0
  (cd "$root/work" && timeout 600 env WINEPREFIX="$HS_SAMPLE_PREFIX" "$HS_WINE" "./$(basename "$exe")" "$@" \
    </dev/null >"$root/cmd.out" 2>&1) || status=$?
  iconv -f CP932 -t UTF-8 "$root/cmd.out" | tr -d '\r'
  echo "(exit code $status)"
}

# Every target after the run, one item a line group, with the bytes of each
# file the machine description names, the remote-update launcher's calls and
# the exit code. Service process ids become "restarted" or "same process".
hs_sample_result() {
  local root="$1"
  paste -d '\n' "$root/before.txt" "$root/after.txt" | awk '
    NR % 2 == 1 { before = $0; next }
    /= (running|stopped) pid [0-9]+$/ {
      split(before, b, " pid "); split($0, a, " pid ")
      print a[1] (b[2] == a[2] ? " (same process)" : " (restarted)"); next
    }
    { print }'
  echo "== file bytes"
  python3 - "$HS_TOP/$HS_SAMPLE_MACHINE" "$HS_SAMPLE_PREFIX/drive_c" <<'PY'
import sys
machine, drive = sys.argv[1], sys.argv[2]
for line in open(machine, encoding="utf-8"):
    if not line.startswith("file "):
        continue
    path = line[5:].split(" | ")[0].strip()
    local = drive + "/" + path[3:].replace("\\", "/")
    try:
        data = open(local, "rb").read()
    except OSError as e:
        print(path, "(unreadable:", e.strerror + ")")
        continue
    print(path, repr(data))
PY
  echo "== remote-update launcher calls"
  cat "$HS_SAMPLE_PREFIX/drive_c/Program Files/Tandor/ZEPH/VID/bin/ZephLch.calls.txt" 2>/dev/null | tr -d '\r'
  echo "== $(cat "$root/exit.txt")"
}

hs_sample_stop() {
  local root="$1"
  [ -n "${HS_SAMPLE_PREFIX:-}" ] || return 0
  "$HS_TOP/build/x64/bin/suite/hs-coreservice" --stop \
    --port-file "$HS_SAMPLE_PREFIX/drive_c/KORVANI/CoreDb/core.db.port" >/dev/null 2>&1 || true
  hs_stop_server "$HS_SAMPLE_PREFIX"
}
