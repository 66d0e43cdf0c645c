#!/usr/bin/env bash
# sign-test.sh SOURCE_DIR WORK_DIR PROGRAM.exe
#
# scripts/sign.sh with a throw-away certificate made here (a test CA and a
# code-signing certificate from it, in a password-protected .pfx):
#   - a copy of the program is signed, and osslsigncode verifies the
#     signature against the test CA;
#   - the password appears in none of the script's output;
#   - with a wrong password or without a .pfx the script fails and the
#     program is left as it was.
set -euo pipefail
src="$1" work="$2" program="$3"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$src/tests/release/test-certificate.sh"

password="$(random_password)"
make_test_certificate "$password"

cp "$program" signed.exe
cp "$program" original.exe
HS_SIGN_PFX=signer.pfx HS_SIGN_PASSWORD="$password" "$src/scripts/sign.sh" signed.exe >out.txt 2>&1 ||
  fail "signing failed: $(cat out.txt)"
grep -qF "$password" out.txt && fail "the password was printed"
osslsigncode verify -CAfile ca.pem -in signed.exe >verify.txt 2>&1 || fail "verification failed: $(cat verify.txt)"
grep -q "Signature verification: ok" verify.txt || fail "no good signature: $(cat verify.txt)"
grep -q "HostSwitch test signer" verify.txt || fail "signed by someone else: $(cat verify.txt)"

for case in "wrong password" "no pfx"; do
  cp "$program" unsigned.exe
  rc=0
  if [ "$case" = "wrong password" ]; then
    HS_SIGN_PFX=signer.pfx HS_SIGN_PASSWORD="not-$password" "$src/scripts/sign.sh" unsigned.exe >out.txt 2>&1 || rc=$?
  else
    HS_SIGN_PFX= HS_SIGN_PASSWORD="$password" "$src/scripts/sign.sh" unsigned.exe >out.txt 2>&1 || rc=$?
  fi
  [ "$rc" -ne 0 ] || fail "$case: the script reported success"
  cmp -s unsigned.exe original.exe || fail "$case: the program was changed"
  [ -z "$(ls ./*.signing 2>/dev/null)" ] || fail "$case: a temporary file was left behind"
  grep -qF "$password" out.txt && fail "$case: the password was printed"
done
echo "signed and verified against the test CA; failures leave the program unsigned"
