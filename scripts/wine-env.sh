# Shared Wine settings of the test bench and the demo; source this file.
#
# Every run uses the 64-bit loader directly, code page 932 and no display, so
# that Wine never offers to download its add-ons and windows need no X server.

HS_WINE=/usr/lib/wine/wine64
HS_WINESERVER=/usr/lib/wine/wineserver

hs_wine_env() {
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
}

# hs_start_server PREFIX: a persistent wineserver, detached from our pipes.
hs_start_server() {
  WINEPREFIX="$1" setsid "$HS_WINESERVER" -p </dev/null >/dev/null 2>&1 9>&- || true
}

# hs_stop_server PREFIX: ends the wineserver of that prefix and everything in it.
hs_stop_server() {
  WINEPREFIX="$1" "$HS_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
}

# hs_base_prefix DIR: makes a fresh prefix with the bench's settings once.
# The ready marker is written only when every step succeeded; otherwise the
# function fails and the next call starts again from nothing.
hs_base_prefix() {
  local dir="$1"
  [ -f "$dir/.hs-ready" ] && return 0
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  if ! (
    hs_wine_env
    unset DISPLAY
    export WINEPREFIX="$dir"
    "$HS_WINE" wineboot -i </dev/null >/dev/null 2>&1 &&
      # Headless: dialogs and message boxes work without an X display.
      "$HS_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 &&
      # The window's proportional Gothic face, for screenshots under Xvfb.
      "$HS_WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /d 'IPAPGothic' /f \
        </dev/null >/dev/null 2>&1 &&
      "$HS_WINESERVER" -w &&
      [ -f "$dir/system.reg" ]
  ); then
    echo "hs_base_prefix: making the Wine prefix $dir failed" >&2
    return 1
  fi
  touch "$dir/.hs-ready"
}

# hs_clone_prefix BASE CLONE: hard-linked copy; the registry files are copied
# for real because Wine rewrites them in place.
hs_clone_prefix() {
  local base="$1" clone="$2"
  rm -rf "$clone"
  cp -al "$base" "$clone"
  local f
  for f in system.reg user.reg userdef.reg; do
    rm -f "$clone/$f"
    cp "$base/$f" "$clone/$f"
  done
}
