#!/usr/bin/env bash
# Builds both Windows architectures with their presets (CMakePresets.json):
# leaves dist/x64, dist/x86 and the release archive in dist/release.
#
# The first build of a tree compiles everything (a few minutes on two cores);
# later builds redo only what changed. Every step is shown with the time spent
# so far and an estimate of the time left.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# Ninja's status line is "[finished/total elapsed-seconds] step"; the rest
# (compiler messages) passes through unchanged. On a terminal the status
# stays on one line. Everything goes to standard error, so that a caller that
# discards the output (the demo) still shows the progress.
progress() {
  local tty=0
  [ -t 2 ] && tty=1
  awk -v tree="$1" -v tty="$tty" '
    function clock(s) { s = int(s + 0.5); return sprintf("%d:%02d", s / 60, s % 60) }
    match($0, /^\[[0-9]+\/[0-9]+ [0-9.]+\] /) {
      split(substr($0, 2, RLENGTH - 3), f, /[\/ ]/)
      done = f[1]; total = f[2]; elapsed = f[3]
      left = done > 0 ? elapsed / done * (total - done) : 0
      line = sprintf("%s [%d/%d %s, about %s left] %s", tree, done, total, clock(elapsed), clock(left), substr($0, RLENGTH + 1))
      if (tty) { printf "\r%s\033[K", substr(line, 1, 150); open = 1 } else print line
      fflush()
      next
    }
    { if (open) { printf "\n"; open = 0 } print; fflush() }
    END { if (open) printf "\n" }' >&2
}

for preset in x64 x86; do
  log="$(mktemp)"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  echo "== building $preset" >&2
  NINJA_STATUS="[%f/%t %e] " cmake --build --preset "$preset" -j "$jobs" | progress "$preset"
done
