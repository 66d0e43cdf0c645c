#!/usr/bin/env bash
# wine-prefix-test.sh SOURCE_DIR WORK_DIR
#
# The base prefix is marked ready only when every step of making it worked:
# with a Wine whose first start fails, or whose registry change fails after a
# good first start, hs_base_prefix fails and leaves no ready marker, so the
# next call makes the prefix again instead of cloning a broken one.
set -uo pipefail
src="$1" work="$2"
. "$src/scripts/wine-env.sh"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# A Wine stand-in: "wineboot" leaves a prefix folder (with its registry file
# and success when told "ok"); anything else (reg add) fails.
cat >"$work/fake-wine" <<'FAKE'
#!/bin/sh
mkdir -p "$WINEPREFIX"
if [ "$1" = wineboot ] && [ "$FAKE_WINEBOOT" = ok ]; then
  touch "$WINEPREFIX/system.reg"
  exit 0
fi
exit 1
FAKE
chmod +x "$work/fake-wine"
HS_WINE="$work/fake-wine" HS_WINESERVER=/bin/true

status=0
for case in "first start fails:fails" "registry change fails:ok"; do
  what="${case%%:*}"
  export FAKE_WINEBOOT="${case##*:}"
  prefix="$work/base"
  if hs_base_prefix "$prefix" 2>/dev/null; then
    echo "FAIL: $what: hs_base_prefix succeeded" >&2
    status=1
  fi
  if [ -e "$prefix/.hs-ready" ]; then
    echo "FAIL: $what: the prefix is marked ready" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "a failed prefix is never marked ready"
exit "$status"
