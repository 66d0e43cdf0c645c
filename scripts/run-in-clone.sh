#!/usr/bin/env bash
# run-in-clone.sh BASE CLONE EXE [ARGS...]
# Clones the base prefix, runs a Windows program in the clone with a persistent
# wineserver, stops the server and removes the clone (kept when HS_KEEP_PREFIX
# is set, to look at afterwards). Exits with the program's exit code (as Linux
# sees it: the low byte).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/wine-env.sh"
# Wine needs absolute prefix paths: relative ones are made absolute from the
# current folder.
base="$(realpath -m -- "$1")" clone="$(realpath -m -- "$2")"
shift 2
hs_wine_env
hs_base_prefix "$base" || exit 1
hs_clone_prefix "$base" "$clone"
hs_start_server "$clone"
trap 'hs_stop_server "$clone"; [ -n "${HS_KEEP_PREFIX:-}" ] || rm -rf "$clone"' EXIT
WINEPREFIX="$clone" "$HS_WINE" "$@" </dev/null
