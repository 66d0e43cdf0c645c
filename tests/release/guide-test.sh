#!/usr/bin/env bash
# guide-test.sh targets SOURCE_DIR WORK_DIR
#   The checked-in docs/ja/targets.md equals the table generated from the
#   embedded default configuration.
# guide-test.sh version SOURCE_DIR WORK_DIR
#   The guide writes no version by hand: where it names the version it has
#   the version mark, which the build replaces (scripts/guide_html.py).
# guide-test.sh screenshot SOURCE_DIR WORK_DIR
#   The screenshot script still works, and the window it renders has the size
#   of the guide's docs/ja/images/window.png.
set -euo pipefail
what="$1" src="$2" work="$3"
mkdir -p "$work"
case "$what" in
  targets)
    /usr/bin/python3 "$src/scripts/gen-targets-doc.py" "$src/src/app/HostSwitch.default.ini" "$work/targets.md"
    if ! diff -u "$src/docs/ja/targets.md" "$work/targets.md"; then
      echo "docs/ja/targets.md is out of date: run" \
        "scripts/gen-targets-doc.py src/app/HostSwitch.default.ini docs/ja/targets.md" >&2
      exit 1
    fi
    ;;
  version)
    if grep -nE '[0-9]+\.[0-9]+\.[0-9]+' "$src"/docs/ja/*.md >"$work/versions.txt"; then
      echo "the guide names a version by hand; write @VERSION@ there:" >&2
      cat "$work/versions.txt" >&2
      exit 1
    fi
    grep -q '@VERSION@' "$src/docs/ja/README.md" || { echo "the guide names no version at all" >&2; exit 1; }
    ;;
  screenshot)
    "$src/scripts/screenshot.sh" "$work/window.png" >/dev/null
    size() { identify -format %wx%h "$1"; }
    if [ "$(size "$work/window.png")" != "$(size "$src/docs/ja/images/window.png")" ]; then
      echo "the window is $(size "$work/window.png"), the guide shows" \
        "$(size "$src/docs/ja/images/window.png"): run scripts/screenshot.sh" >&2
      exit 1
    fi
    ;;
  *) echo "guide-test.sh targets|version|screenshot SOURCE_DIR WORK_DIR" >&2; exit 2 ;;
esac
echo "guide: $what up to date"
