#!/usr/bin/env bash
# install-deps-test.sh SOURCE_DIR
#
# scripts/install-deps.sh run by a user who is not root (nobody), on this
# machine where every package is installed: it needs neither root nor sudo
# and ends with 0, silent. A package that is missing, for such a user without
# sudo: the install fails with the command to run as root, and runs nothing.
set -euo pipefail
src="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Outside the checkout, whose folders that user may not be allowed to enter.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin"
cp "$src/scripts/install-deps.sh" "$src/scripts/apt-packages.sh" "$work/scripts/"
chmod -R a+rX "$work"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

rc=0
out="$(as_nobody "$work/scripts/install-deps.sh" 2>&1 </dev/null)" || rc=$?
[ "$rc" -eq 0 ] || fail "install-deps.sh as nobody ended with $rc: $out"
[ -z "$out" ] || fail "install-deps.sh as nobody, with everything installed, said: $out"

# Only the tools the install needs to look, and no sudo.
for tool in bash dpkg-query grep id env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
rc=0
out="$(as_nobody env PATH="$work/bin" bash -c \
  ". '$work/scripts/apt-packages.sh' && hs_install_missing install-deps bash hs-no-such-package" 2>&1 </dev/null)" ||
  rc=$?
[ "$rc" -ne 0 ] || fail "a missing package without root or sudo passed: $out"
[ "$out" = "install-deps: not root and no sudo: run as root: apt-get install hs-no-such-package" ] ||
  fail "a missing package without root or sudo: $out"
echo "install-deps: silent without root when all is there; names the root command when not"
