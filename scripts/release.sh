#!/usr/bin/env bash
# release.sh: builds the shipped 32-bit programs and the release archive.
#
#   dist/release/         HostSwitch-<version>-x86.zip, its symbols, SHA256SUMS
#                         (unsigned; two builds of one commit give the same bytes)
#   dist/release-signed/  HostSwitch-<version>-x86-signed.zip, its symbols and
#                         SHA256SUMS: the same with signed programs, made only
#                         when HS_SIGN_PFX and HS_SIGN_PASSWORD are set
#                         (scripts/sign.sh)
#
# A signature carries its signing time, so only the unsigned archive is
# reproducible; the signed one is made from copies of the same programs and
# has a name of its own. The archive's name comes from the build (the
# version of CMakeLists.txt), so archives of older versions left in
# dist/release do not matter.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
tree=build/x86
base="$(cat "$tree/release-name.txt")"
(cd dist/release && sha256sum -c --quiet SHA256SUMS)
echo "dist/release/$base.zip"

[ -n "${HS_SIGN_PFX:-}" ] || exit 0
staging="$tree/signing"
rm -rf "$staging"
mkdir -p "$staging"
programs=()
while read -r exe; do
  cp "$exe" "$exe.debug" "$staging/"
  programs+=(--program "$staging/$(basename "$exe")")
done <"$tree/shipped-programs.txt"
scripts/sign.sh "$staging"/*.exe
/usr/bin/python3 scripts/make-release.py --name "$base" --suffix signed --out dist/release-signed --source . \
  --ini "$tree/generated/HostSwitch.ini" --targets-doc "$tree/generated/docs/targets.md" \
  --guide-html "$tree/generated/docs/guide.html" "${programs[@]}" >/dev/null
(cd dist/release-signed && sha256sum -c --quiet SHA256SUMS)
echo "dist/release-signed/$base-signed.zip"
