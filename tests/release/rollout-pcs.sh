# Classroom PCs for the roll-out tests, each a Wine prefix with the sample
# client installed; source this file with $src set to the source tree (it
# sets up Wine as scripts/wine-env.sh does).
#
#   rollout_pc BUILD_DIR DIR NAME KIND NEWNAME
#       makes DIR/prefix from the build's base prefix: the sample client on a
#       computer named NAME, with its own wineserver. KIND:
#         switches  the client as installed (its server is KVSERVER01)
#         fails     remote update is delivering: a run changes nothing, fails
#         already   the client uses NEWNAME already
#       The system's shutdown.exe is the recording stand-in of the build.
#   rollout_stop DIR          ends DIR/prefix's wineserver
#   rollout_win DIR ARGS...   runs a Windows program in DIR/prefix
#   rollout_winpath PATH      a path of this machine as Wine's Z: path
#   rollout_classroom BUILD_DIR WORK_DIR NEWNAME
#       a fresh WORK_DIR with the classroom of every roll-out test, WORK_DIR/PC101
#       (switches), PC102 (fails) and PC103 (already), listed in rollout_pcs;
#       when the script ends their wineservers stop and WORK_DIR goes (it stays
#       when HS_KEEP_PREFIX is set)
#   fail MESSAGE              ends the test with "FAIL: MESSAGE"

. "$src/scripts/wine-env.sh"
hs_wine_env

rollout_winpath() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }

rollout_win() {
  local dir="$1"
  shift
  WINEPREFIX="$dir/prefix" "$HS_WINE" "$@" </dev/null
}

rollout_pc() {
  local build="$1" dir="$2" name="$3" kind="$4" new_name="$5" src
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  local base="$build/wine/base" prefix="$dir/prefix"
  hs_base_prefix "$base" || return 1
  mkdir -p "$dir"
  hs_clone_prefix "$base" "$prefix"
  hs_start_server "$prefix"
  rollout_win "$dir" "$build/bin/testbed.exe" apply "$(rollout_winpath "$src/testbed/machines/sample-client.txt")" >/dev/null
  local key
  for key in ComputerName ActiveComputerName; do
    rollout_win "$dir" reg add "HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\$key" /v ComputerName \
      /d "$name" /f >/dev/null 2>&1
  done
  # A file of the clone may be a hard link into the base prefix: replace it, never write through it.
  local shutdown="$prefix/drive_c/windows/system32/shutdown.exe"
  rm -f "$shutdown"
  cp "$build/testbin/hs_shutdown_standin.exe" "$shutdown"
  rollout_win "$dir" reg add 'HKCU\Software\Wine\DllOverrides' /v shutdown.exe /d native /f >/dev/null 2>&1
  case "$kind" in
    switches) ;;
    fails)
      rollout_win "$dir" reg add 'HKLM\SOFTWARE\Wow6432Node\Tandor Product\ZEPH\ClientService' /v Condition \
        /t REG_DWORD /d 2 /f >/dev/null 2>&1
      ;;
    already)
      local ini
      for ini in "$prefix/drive_c/KORVANI/bin/HGAgent.ini" "$prefix/drive_c/KORVANI/Client/KvClient.ini"; do
        LC_ALL=C sed "s/KVSERVER01/$new_name/g" "$ini" >"$ini.new" && mv "$ini.new" "$ini"
      done
      ;;
    *) echo "rollout_pc: unknown kind $kind" >&2; return 2 ;;
  esac
}

rollout_stop() { hs_stop_server "$1/prefix"; }

rollout_pcs=(PC101 PC102 PC103)
declare -A rollout_kind=([PC101]=switches [PC102]=fails [PC103]=already)

rollout_classroom() {
  local build="$1" new_name="$3" pc
  rollout_work="$2"
  rm -rf "$rollout_work"
  mkdir -p "$rollout_work"
  trap rollout_close EXIT
  for pc in "${rollout_pcs[@]}"; do
    rollout_pc "$build" "$rollout_work/$pc" "$pc" "${rollout_kind[$pc]}" "$new_name"
  done
}

rollout_close() {
  local pc
  for pc in "${rollout_pcs[@]}"; do rollout_stop "$rollout_work/$pc"; done
  [ -n "${HS_KEEP_PREFIX:-}" ] || rm -rf "$rollout_work"
}

fail() { echo "FAIL: $*" >&2; exit 1; }
