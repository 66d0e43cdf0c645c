#!/usr/bin/env bash
# screenshot.sh [OUTPUT.png]
#
# Renders HostSwitch's main window as an administrator sees it on a
# classroom PC (testbed/machines/sample-client.txt, so the label shows the
# current server name) and writes it as a PNG, by default the guide's
# docs/ja/images/window.png. Needs the x64 build (cmake --preset x64 &&
# cmake --build --preset x64).
#
# The window runs under Xvfb in a Wine virtual desktop, which draws the
# caption; the window's "ＭＳ Ｐゴシック" is IPA P-Gothic (the base prefix's
# font replacement) and the caption's system faces are too.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/ja/images/window.png}")"
program="$PWD/build/x64/bin/HostSwitch.exe"
testbed="$PWD/build/x64/bin/testbed.exe"
readonly title="KORVANI Ver.12 サーバ名称変更"
readonly wait_seconds=60
for f in "$program" "$testbed"; do
  [ -f "$f" ] || { echo "screenshot: $f is missing; build the x64 preset first" >&2; exit 1; }
done
if [ -z "${HS_SCREENSHOT_X:-}" ]; then
  exec env HS_SCREENSHOT_X=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$out"
fi

. scripts/wine-env.sh
hs_wine_env
base="$PWD/build/x64/wine/base"
prefix="$PWD/build/x64/wine/screenshot"
hs_base_prefix "$base"
hs_clone_prefix "$base" "$prefix"
export WINEPREFIX="$prefix"
hs_start_server "$prefix"
trap 'hs_stop_server "$prefix"; rm -rf "$prefix"' EXIT

winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
win() { "$HS_WINE" "$@" </dev/null >/dev/null 2>&1; }
# A real display instead of the bench's null driver; Wine's own caption
# glyphs (the close button) and the caption's faces.
win reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f
cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
for face in 'MS UI Gothic' 'ＭＳ ゴシック'; do
  win reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d IPAPGothic /f
done
win "$testbed" apply "$(winpath testbed/machines/sample-client.txt)"

win explorer /desktop=HostSwitch,640x400 "$(winpath "$program")" &
# The window's geometry inside the virtual desktop, once it is mapped.
geometry=""
for _ in $(seq "$wait_seconds"); do
  geometry="$(xwininfo -root -tree | grep -F "\"$title\"" | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -1 || true)"
  [ -n "$geometry" ] && break
  sleep 1
done
[ -n "$geometry" ] || { echo "screenshot: the window did not appear within $wait_seconds s" >&2; exit 1; }
# Painted when two captures a second apart are the same.
shot="$prefix/shot.png"
previous=""
for _ in $(seq "$wait_seconds"); do
  sleep 1
  import -window root "$shot"
  current="$(convert "$shot" -crop "$geometry" +repage rgba:- | sha256sum)"
  [ "$current" = "$previous" ] && break
  previous="$current"
done
mkdir -p "$(dirname "$out")"
convert "$shot" -crop "$geometry" +repage -strip -define png:exclude-chunks=date,time "$out"
echo "$out: ${geometry%%+*}"
