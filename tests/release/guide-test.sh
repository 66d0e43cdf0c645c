#!/usr/bin/env bash
# guide-test.sh targets SOURCE_DIR WORK_DIR
#   The checked-in docs/ja/targets.md equals the table generated from the
#   embedded default configuration.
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
  screenshot)
    "$src/scripts/screenshot.sh" "$work/window.png" >/dev/null
    size() { identify -format %wx%h "$1"; }
    if [ "$(size "$work/window.png")" != "$(size "$src/docs/ja/images/window.png")" ]; then
      echo "the window is $(size "$work/window.png"), the guide shows" \
        "$(size "$src/docs/ja/images/window.png"): run scripts/screenshot.sh" >&2
      exit 1
    fi
    ;;
  *) echo "guide-test.sh targets|screenshot SOURCE_DIR WORK_DIR" >&2; exit 2 ;;
esac
echo "guide: $what up to date"
