#!/usr/bin/env bash
# registry-backup-test.sh SOURCE_DIR BUILD_DIR WORK_DIR
#
# The guide's registry backup for 64-bit Windows, as written in
# docs/ja/README.md, under Wine's reg in a prefix with the suite's keys of
# both layouts in the 32-bit view and decoys in the 64-bit view:
#   - the export commands save the 32-bit view's keys of both layouts, and
#     none of the 64-bit view's;
#   - after a value is changed as a run changes it, the guide's import
#     command puts it back in the 32-bit view and leaves the 64-bit view.
set -euo pipefail
src="$1" build="$2" work="$3"
. "$src/scripts/wine-env.sh"
hs_wine_env
guide="$src/docs/ja/README.md"

base="$build/wine/base"
prefix="$work/prefix"
hs_base_prefix "$base"
rm -rf "$work"
mkdir -p "$work"
hs_clone_prefix "$base" "$prefix"
export WINEPREFIX="$prefix"
hs_start_server "$prefix"
trap 'hs_stop_server "$prefix"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
win() { "$HS_WINE" "$@" </dev/null; }

# The guide's section, and in it the commands for 64-bit Windows.
section="$(awk '/^### レジストリのバックアップ/ { on = 1; next } on && /^##/ { exit } on' "$guide")"
[ -n "$section" ] || fail "the guide has no section on the registry backup"
export_commands="$(awk '/64 ビット版 Windows/ { found = 1 } found && /^```bat/ { on = 1; next } on && /^```/ { exit } on' <<<"$section")"
import_command="$(grep -o 'reg import KORVANI\.reg /reg:32' <<<"$section" | head -n 1)"
grep -q 'reg export .*/reg:32' <<<"$export_commands" || fail "no export command for 64-bit Windows: $export_commands"
[ -n "$import_command" ] || fail "no import command for 64-bit Windows"

cat >"$work/machine.txt" <<'MACHINE'
reg HKLM32\SOFTWARE\Tandor Product\KORVANI\TandorInst | KORVANIDIR | sz | C:\KORVANI
reg HKLM32\SOFTWARE\Tandor Product\ZEPH\ClientService | InstallPath | sz | C:\Program Files\Tandor\ZEPH
reg HKLM32\SOFTWARE\KORVANI\TandorInst | KORVANIDIR | sz | C:\KORVANI6
reg HKLM32\SOFTWARE\KORVANI\Agent | Server | sz | \\KVSERVER01\KvData
reg HKLM64\SOFTWARE\Tandor Product\KORVANI\TandorInst | KORVANIDIR | sz | C:\Wrong View\KORVANI
reg HKLM64\SOFTWARE\KORVANI\Agent | Server | sz | \\WRONGVIEW\KvData
MACHINE
win "$build/bin/testbed.exe" apply "$(winpath "$work/machine.txt")" >/dev/null

backup="$prefix/drive_c/backup"
mkdir -p "$backup"
printf '%s\r\n' "$export_commands" >"$backup/export.cmd"
(cd "$backup" && win cmd /c export.cmd >"$work/export.out" 2>&1) || fail "the export commands failed: $(cat "$work/export.out")"
as_text() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }
for file in TandorProduct.reg KORVANI.reg; do
  [ -f "$backup/$file" ] || fail "the export left no $file"
  as_text "$backup/$file" >"$work/$file.txt"
  ! grep -qi 'wrong ?view' "$work/$file.txt" || fail "$file holds the 64-bit view: $(cat "$work/$file.txt")"
done
grep -qF '"KORVANIDIR"="C:\\KORVANI"' "$work/TandorProduct.reg.txt" || fail "TandorProduct.reg lacks the current layout"
grep -qF '"InstallPath"="C:\\Program Files\\Tandor\\ZEPH"' "$work/TandorProduct.reg.txt" ||
  fail "TandorProduct.reg lacks the remote-update client"
grep -qF '"KORVANIDIR"="C:\\KORVANI6"' "$work/KORVANI.reg.txt" || fail "KORVANI.reg lacks the older layout"
grep -qF '"Server"="\\\\KVSERVER01\\KvData"' "$work/KORVANI.reg.txt" || fail "KORVANI.reg lacks the suite's values"

query() { win reg query 'HKLM\SOFTWARE\KORVANI\Agent' /v Server "$@" | tr -d '\r' | grep -o '\\\\[^ ]*$'; }
win reg add 'HKLM\SOFTWARE\KORVANI\Agent' /v Server /d '\\KVSERVER02\KvData' /f /reg:32 >/dev/null
(cd "$backup" && win cmd /c "$import_command" >"$work/import.out" 2>&1) || fail "$import_command failed: $(cat "$work/import.out")"
[ "$(query /reg:32)" = '\\KVSERVER01\KvData' ] || fail "the import did not put the 32-bit value back: $(query /reg:32)"
[ "$(query /reg:64)" = '\\WRONGVIEW\KvData' ] || fail "the import changed the 64-bit view: $(query /reg:64)"
echo "registry backup: the guide's commands save both layouts of the 32-bit view and put a changed value back"
