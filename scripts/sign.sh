#!/usr/bin/env bash
# sign.sh PROGRAM.exe...
#
# Signs Windows programs in place (Authenticode, SHA-256) with the
# code-signing certificate of the administrator's organisation, using
# osslsigncode. The certificate comes from the environment and is never
# stored, printed or put on a command line:
#
#   HS_SIGN_PFX            the PKCS#12 file (.pfx) with the key and certificate
#   HS_SIGN_PASSWORD       its password (may be empty, but must be set)
#   HS_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping server, so the
#                          signature stays valid after the certificate expires
#
# A program is replaced only when its signing succeeded; the exit code is 1
# when any program could not be signed, 2 when the settings are missing.
set -euo pipefail
set +x  # never trace: the password passes through this shell

die() { echo "sign: $*" >&2; exit 2; }
[ $# -gt 0 ] || die "name the programs to sign"
[ -n "${HS_SIGN_PFX:-}" ] || die "HS_SIGN_PFX (the .pfx file) is not set"
[ -f "$HS_SIGN_PFX" ] || die "HS_SIGN_PFX: no such file"
[ -n "${HS_SIGN_PASSWORD+set}" ] || die "HS_SIGN_PASSWORD is not set"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (scripts/install-deps.sh installs it)"

timestamp=()
[ -z "${HS_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$HS_SIGN_TIMESTAMP_URL")

# sign_one PROGRAM: signs into a temporary file beside it, then replaces it.
sign_one() {
  local program="$1" signed="$1.signing"
  rm -f "$signed"
  # The password reaches osslsigncode through a pipe, not its arguments.
  if osslsigncode sign -pkcs12 "$HS_SIGN_PFX" -readpass <(printf '%s' "$HS_SIGN_PASSWORD") \
    -h sha256 -n "HostSwitch" "${timestamp[@]}" -in "$program" -out "$signed" >/dev/null; then
    mv -f "$signed" "$program"
    echo "signed $program"
  else
    rm -f "$signed"
    echo "sign: signing $program failed; it is left unsigned" >&2
    return 1
  fi
}

status=0
for program in "$@"; do
  if [ -f "$program" ]; then
    sign_one "$program" || status=1
  else
    echo "sign: $program: no such file" >&2
    status=1
  fi
done
exit "$status"
