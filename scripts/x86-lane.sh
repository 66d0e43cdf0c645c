#!/usr/bin/env bash
# x86-lane.sh: runs the shipped 32-bit HostSwitch.exe (dist/x86) through the
# default change run on the sample server and compares its result with the
# x64 build's run of the same machine: the dump of every target, the exit
# code and the operation log.
#
# 32-bit programs run through user-mode emulation: inside a private user,
# mount and process namespace, a private binfmt_misc sends every i386 ELF
# program (the 32-bit Wine loader) to qemu-i386-static. Everything of the lane
# (the prefix, the wineservers, every program) runs inside that one namespace
# and ends with it, however the lane ends. The WoW64 prefix is made once and
# kept in build/x86lane/base.
#
# Both runs use the 64-bit test bench, the 64-bit out-of-process stand-ins
# (launcher, test service, core service) and the in-process libraries of the
# program's own architecture. Every 32-bit process start costs about a minute
# under emulation, so the lane starts few of them.
#
# Exits 0 when both builds agree, 1 when they differ, 2 when the lane cannot
# be set up, and 3, with one line that says why and what the lane needs,
# when this machine's kernel cannot run it (before installing or building
# anything). `x86-lane.sh --can-run` only tells: 0 or 3 with that line.
#
# HS_KERNEL_RELEASE, when set, stands for `uname -r` (tests pretend an older
# kernel with it).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd -P)"
lane="$repo/build/x86lane"
new_name=KVSERVER02
machine="$repo/testbed/machines/sample-server.txt"
# The suite's keys once more in the 64-bit view: reading or writing the wrong
# view shows in the result.
wrong_view="$repo/testbed/machines/sample-server-64bit-view.txt"

qemu=/usr/bin/qemu-i386-static
binfmt=/proc/sys/fs/binfmt_misc
binfmt_name=hs-i386
# i386 ELF executables and shared objects (the header of qemu's own table).
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# Private binfmt_misc instances arrived with this kernel.
min_kernel=6.7
# Seconds one change run may take: the 32-bit one, started under emulation,
# needs about two minutes.
run_timeout=480

exit_differ=1
exit_cannot_set_up=2
exit_not_here=3

say() { echo "x86-lane: $*"; }
cannot_set_up() {
  echo "x86-lane: the 32-bit lane cannot be set up: $*" >&2
  exit "$exit_cannot_set_up"
}
# seconds_since START: whole seconds from START (a $SECONDS value) to now.
seconds_since() { echo $((SECONDS - $1)); }

# --- Outside the namespace: packages, builds, the namespace itself ----------

kernel_release="${HS_KERNEL_RELEASE:-$(uname -r)}"

kernel_at_least() {
  printf '%s\n%s\n' "$1" "$(echo "$kernel_release" | cut -d- -f1)" | sort -V -C
}

# Ends the lane with one line when the kernel cannot run it.
skip_unless_kernel_can() {
  kernel_at_least "$min_kernel" && return 0
  say "skipped: Linux $kernel_release has no private binfmt_misc for the emulator;" \
    "the lane needs Linux $min_kernel or later (Debian 13, or Debian 12 with the backports kernel)"
  exit "$exit_not_here"
}

# The x64 programs and stand-ins the runs take from build/x64, and the whole
# shipped x86 build.
lane_x64_targets=(HostSwitch HostSwitchCmd testbed_cli ZephLch TestService hs_coreservice TandorZephC RIVazIV)
build_what_the_lane_needs() {
  cmake --preset x64 >/dev/null &&
    cmake --build --preset x64 --target "${lane_x64_targets[@]}" &&
    cmake --preset x86 >/dev/null &&
    cmake --build --preset x86
}

enter_namespace() {
  [ -x "$qemu" ] || cannot_set_up "$qemu is missing (scripts/install-deps-x86.sh installs it)"
  [ -x /usr/lib/wine/wine ] || cannot_set_up "32-bit Wine is missing (scripts/install-deps-x86.sh installs it)"
  local namespace=(unshare --user --map-root-user --mount --propagation private
    --pid --fork --kill-child --mount-proc)
  "${namespace[@]}" true ||
    cannot_set_up "no private user, mount and process namespace (are user namespaces disabled?)"
  exec "${namespace[@]}" "$repo/scripts/x86-lane.sh" --inside
}

if [ "${1:-}" = --can-run ]; then
  skip_unless_kernel_can
  exit 0
fi
if [ "${1:-}" != --inside ]; then
  skip_unless_kernel_can
  started=$SECONDS
  scripts/install-deps.sh || cannot_set_up "scripts/install-deps.sh failed"
  scripts/install-deps-x86.sh || cannot_set_up "scripts/install-deps-x86.sh failed"
  build_what_the_lane_needs || cannot_set_up "the builds failed"
  say "packages and builds ready in $(seconds_since "$started") s"
  enter_namespace
fi

# --- Inside the namespace ---------------------------------------------------

lane_started=$SECONDS

register_emulator() {
  mount -t binfmt_misc binfmt_misc "$binfmt" ||
    cannot_set_up "cannot mount a private binfmt_misc at $binfmt"
  echo ":$binfmt_name:M::$i386_magic:$i386_mask:$qemu:F" >"$binfmt/register" ||
    cannot_set_up "cannot register $qemu for i386 programs"
  grep -qx enabled "$binfmt/$binfmt_name" && grep -qx 'flags: F' "$binfmt/$binfmt_name" ||
    cannot_set_up "the i386 registration is not enabled with the F flag"
  /usr/lib/wine/wine --version >/dev/null 2>&1 ||
    cannot_set_up "the 32-bit Wine loader does not start under $qemu"
}

# A private /tmp: the lane's wineservers keep their sockets apart from every
# other Wine on the machine. A checkout below /tmp stays where it is: the new
# /tmp is made aside, the checkout bound into it at its own path, and then
# moved over /tmp.
private_tmp() {
  local aside="$lane/tmp"
  mkdir -p "$aside"
  mount -t tmpfs -o mode=1777 tmpfs "$aside" || cannot_set_up "cannot mount a private /tmp"
  case "$repo" in
    /tmp/*)
      mkdir -p "$aside/${repo#/tmp/}" && mount --bind "$repo" "$aside/${repo#/tmp/}" ||
        cannot_set_up "cannot keep the checkout $repo inside the private /tmp"
      ;;
  esac
  mount --move "$aside" /tmp || cannot_set_up "cannot mount a private /tmp"
}

register_emulator
private_tmp

. scripts/wine-env.sh
hs_wine_env
unset DISPLAY

base="$lane/base"
testbed="$repo/build/x64/bin/testbed.exe"
coreservice="$repo/build/x64/bin/suite/hs-coreservice"
win() { "$HS_WINE" "$@" </dev/null; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
log_name="HostSwitchログ.TXT"

# Every run finds the program at the same Windows path and starts it from
# there, so that paths in its log do not depend on the run.
program_dir_in_prefix="drive_c/HostSwitch"
program_windows_dir='C:\HostSwitch'

make_prefix() {
  local started=$SECONDS
  [ -f "$base/.hs-ready" ] && { say "WoW64 prefix cached in build/x86lane/base"; return 0; }
  say "making the WoW64 prefix (once; a few minutes)"
  hs_base_prefix "$base"
  [ -d "$base/drive_c/windows/syswow64" ] || cannot_set_up "the prefix has no 32-bit side (syswow64)"
  say "prefix made in $(seconds_since "$started") s"
}

# suite_folder ARCH: the stand-ins a run installs: the out-of-process ones
# always 64-bit, the libraries loaded into HostSwitch.exe of its architecture.
suite_folder() {
  local arch="$1" dir="$lane/suite-$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$repo/build/x64/bin/suite/"{ZephLch.exe,TestService.exe,hs-coreservice} "$dir/"
  cp "$repo/build/$arch/bin/suite/"{TandorZephC.dll,RIVazIV.dll} "$dir/"
  echo "$dir"
}

rename_computer() {
  local key
  for key in ComputerName ActiveComputerName; do
    win reg add "HKLM\\System\\CurrentControlSet\\Control\\ComputerName\\$key" /v ComputerName \
      /d "$new_name" /f >/dev/null 2>&1
  done
}

# plan_run ARCH OUT: "HostSwitchCmd.exe plan <new name>" of that build on the
# prepared machine, before the change run (one more 32-bit process start in
# the x86 run): its table, summary and exit code in OUT, in English, which
# check_planned reads.
plan_run() {
  local arch="$1" out="$2" status=0
  cp "$repo/dist/$arch/HostSwitchCmd.exe" "$WINEPREFIX/$program_dir_in_prefix/"
  (cd "$WINEPREFIX/$program_dir_in_prefix" &&
    timeout "$run_timeout" "$HS_WINE" "$program_windows_dir\\HostSwitchCmd.exe" plan "$new_name" --lang en </dev/null) >"$out" 2>&1 ||
    status=$?
  echo "exit code: $status" >>"$out"
}
# change_run ARCH: builds the sample server in a fresh clone, runs
# "HostSwitch.exe C <new name>" of that build and keeps what it left in
# build/x86lane/ARCH.
change_run() {
  local arch="$1" started=$SECONDS
  local out="$lane/$arch"
  rm -rf "$out"
  mkdir -p "$out"
  hs_clone_prefix "$base" "$out/prefix"
  export WINEPREFIX="$out/prefix"
  hs_start_server "$WINEPREFIX"

  HS_SUITE_DIR="$(winpath "$(suite_folder "$arch")")" win "$testbed" apply "$(winpath "$machine")"
  win "$testbed" apply "$(winpath "$wrong_view")"
  rename_computer
  win "$testbed" dump "$(winpath "$wrong_view")" >"$out/wrong-view-before.txt"

  mkdir -p "$WINEPREFIX/$program_dir_in_prefix"
  cp "$repo/dist/$arch/HostSwitch.exe" "$WINEPREFIX/$program_dir_in_prefix/"
  plan_run "$arch" "$out/plan.txt"
  # The program asks Windows to restart after a successful run; in the
  # prefix that ends only the prefix's own processes.
  (cd "$WINEPREFIX/$program_dir_in_prefix" &&
    timeout "$run_timeout" "$HS_WINE" "$testbed" run --timeout "$run_timeout" \
      "\"$program_windows_dir\\HostSwitch.exe\" C $new_name" </dev/null) >"$out/exit.txt" ||
    echo "testbed run failed ($?)" >>"$out/exit.txt"

  win "$testbed" dump "$(winpath "$machine")" >"$out/dump.txt"
  win "$testbed" dump "$(winpath "$wrong_view")" >"$out/wrong-view-after.txt"
  local log="$WINEPREFIX/drive_c/KORVANI/Log/TandorInst/$log_name"
  if [ -f "$log" ]; then iconv -f CP932 -t UTF-8 "$log" >"$out/log.txt"; else echo "(no log)" >"$out/log.txt"; fi

  "$coreservice" --stop --port-file "$WINEPREFIX/drive_c/KORVANI/CoreDb/core.db.port" >/dev/null 2>&1 || true
  hs_stop_server "$WINEPREFIX"
  unset WINEPREFIX
  say "$arch run done in $(seconds_since "$started") s: $(cat "$out/exit.txt")"
}

# What varies between two runs of the same build: service process ids in the
# dump, times and thread ids in the log (and the line ends that the Windows
# programs' output carries). Both sides of every comparison pass through here.
normalise() {
  sed -E \
    -e 's/\r$//' \
    -e 's/ pid [0-9]+$//' \
    -e 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}\t#<time>\t#' \
    -e 's#^(<time>\t[^\t]*\t[^\t]*\t[0-9]+\t)[0-9a-f]+\t#\1<thread>\t#' \
    "$1"
}

differences=0
# compare WHAT EXPECTED ACTUAL: reports and counts a difference.
compare() {
  local what="$1" expected="$2" actual="$3"
  if diff -u --label "${expected#"$repo"/}" --label "${actual#"$repo"/}" \
    <(normalise "$expected") <(normalise "$actual"); then
    say "same $what"
  else
    differences=$((differences + 1))
  fi
}

# check_planned ARCH: the build's plan planned the change (a plan that ended
# on its command line would agree between the builds and prove nothing).
check_planned() {
  local plan="$lane/$1/plan.txt"
  if grep -q "^$new_name: [0-9]* to change" "$plan"; then
    say "$1 plan planned the change"
  else
    say "$1 plan did not plan the change: $(tr -d '\r' <"$plan" | tail -n 3 | tr '\n' ' ')"
    differences=$((differences + 1))
  fi
}

make_prefix
change_run x64
change_run x86

# The dump expected of the x86 run: the x64 run's of the same machine, until
# the checked-in expected dump of the x64 run takes its place:
#   expected_dump="$repo/tests/golden/sample-server.expected.txt"
expected_dump="$lane/x64/dump.txt"

echo
compare "targets" "$expected_dump" "$lane/x86/dump.txt"
compare "exit code" "$lane/x64/exit.txt" "$lane/x86/exit.txt"
compare "operation log" "$lane/x64/log.txt" "$lane/x86/log.txt"
compare "HostSwitchCmd plan" "$lane/x64/plan.txt" "$lane/x86/plan.txt"
check_planned x64
for arch in x64 x86; do
  compare "64-bit view ($arch run)" "$lane/$arch/wrong-view-before.txt" "$lane/$arch/wrong-view-after.txt"
done

say "lane took $(seconds_since "$lane_started") s inside the namespace"
if [ "$differences" -ne 0 ]; then
  say "$differences difference(s) between the builds; the runs are kept in build/x86lane/x64 and x86"
  exit "$exit_differ"
fi
say "the 32-bit build agrees with the x64 build"
