#!/usr/bin/env bash
# lane-skip-test.sh SOURCE_DIR
#
# The 32-bit lane on a kernel that cannot run it (HS_KERNEL_RELEASE pretends
# an older one): scripts/x86-lane.sh says in one line why it is skipped and
# what it needs, and ends with 3 before installing or building anything,
# which scripts/test.sh counts as passed. `--can-run` draws the line at 6.7.
set -euo pipefail
src="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
lane="$src/scripts/x86-lane.sh"
not_here=3

older=6.1.0-28-amd64  # Debian 12's own kernel
rc=0
out="$(HS_KERNEL_RELEASE=$older "$lane" 2>&1)" || rc=$?
[ "$rc" -eq "$not_here" ] || fail "on Linux $older the lane ended with $rc, not $not_here: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "the skip took more than one line: $out"
case "$out" in
  *skipped*"$older"*"6.7 or later"*) ;;
  *) fail "the line does not say why and what the lane needs: $out" ;;
esac

# kernel release -> exit code of --can-run
while read -r release expected; do
  rc=0
  HS_KERNEL_RELEASE=$release "$lane" --can-run >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq "$expected" ] || fail "--can-run on Linux $release ended with $rc, not $expected"
done <<'CASES'
5.10.0-30-amd64 3
6.6.99 3
6.7.0 0
6.12.9+bpo-amd64 0
6.18.2 0
CASES
echo "x86-lane: skipped in one line below Linux 6.7 ($out)"
