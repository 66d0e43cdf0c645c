#!/usr/bin/env bash
# release-script-test.sh SOURCE_DIR WORK_DIR NAME
#
# scripts/release.sh as a maintainer runs it, with an archive of an older
# version still in dist/release and a throw-away signing certificate:
#   - it ends with 0 and names dist/release/NAME.zip and
#     dist/release-signed/NAME-signed.zip (names of their own);
#   - each folder's SHA256SUMS verifies its archives;
#   - the signed archive's programs carry a signature that verifies against
#     the test CA, the unsigned archive's programs none.
# The older archive is removed again, and a dist/release-signed that was
# there before is put back.
set -euo pipefail
src="$1" work="$2" name="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$src/tests/release/test-certificate.sh"
release="$src/dist/release" signed="$src/dist/release-signed"
older="$release/HostSwitch-0.0.1-x86.zip"
rm -rf "$work"
mkdir -p "$work"
[ ! -e "$signed" ] || mv "$signed" "$work/kept-release-signed"
restore() {
  rm -f "$older"
  rm -rf "$signed"
  [ ! -e "$work/kept-release-signed" ] || mv "$work/kept-release-signed" "$signed"
  rm -rf "$work"
}
trap restore EXIT
cp "$release/$name.zip" "$older"

cd "$work"
password="$(random_password)"
make_test_certificate "$password"
out="$(HS_SIGN_PFX="$work/signer.pfx" HS_SIGN_PASSWORD="$password" "$src/scripts/release.sh" 2>&1)" ||
  fail "release.sh failed beside an older archive: $out"
for made in "dist/release/$name.zip" "dist/release-signed/$name-signed.zip"; do
  grep -qxF "$made" <<<"$out" || fail "release.sh did not name $made: $out"
done
(cd "$release" && sha256sum -c --quiet SHA256SUMS) || fail "dist/release/SHA256SUMS does not verify"
(cd "$signed" && sha256sum -c --quiet SHA256SUMS) || fail "dist/release-signed/SHA256SUMS does not verify"
grep -q "  $name-signed.zip\$" "$signed/SHA256SUMS" || fail "dist/release-signed/SHA256SUMS lacks $name-signed.zip"

# signature_of ARCHIVE TOP PROGRAM: osslsigncode's verification of the program inside.
signature_of() {
  rm -rf inside && mkdir inside
  (cd inside && /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extract(sys.argv[2])' "$1" "$2/$3")
  osslsigncode verify -CAfile ca.pem -in "inside/$2/$3" 2>&1 || true
}
for program in HostSwitch.exe HostSwitchCmd.exe; do
  signature_of "$signed/$name-signed.zip" "$name-signed" "$program" | grep -q "Signature verification: ok" ||
    fail "$program in the signed archive has no good signature"
  signature_of "$release/$name.zip" "$name" "$program" | grep -q "Signature verification: ok" &&
    fail "$program in the unsigned archive is signed"
done
echo "release.sh beside an older archive: $name.zip and $name-signed.zip, each verified by its SHA256SUMS"
