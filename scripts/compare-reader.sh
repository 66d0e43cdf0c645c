#!/usr/bin/env bash
# compare-reader.sh [REV] [TEXTS] [SEEDS]
# Builds the configuration reader of this tree and the one of commit REV
# (default: the last one before the reader's plain rewrite) side by side, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and has them read TEXTS
# generated texts (default 100000) for each of SEEDS seeds (default 4); see
# tests/equivalence/MemIniFileComparison.cpp. Exit 0 when they agree on all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:-290c5c5^}" texts="${2:-100000}" seeds="${3:-4}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/engine"
git -C "$root" show "$rev:src/engine/MemIniFile.h" | sed 's/CMemIniFile/ReferenceMemIniFile/g' \
  >"$work/engine/ReferenceMemIniFile.h"
git -C "$root" show "$rev:src/engine/MemIniFile.cpp" |
  sed 's/CMemIniFile/ReferenceMemIniFile/g; s#engine/MemIniFile.h#engine/ReferenceMemIniFile.h#' \
    >"$work/ReferenceMemIniFile.cpp"
g++ -std=c++17 -O2 -fsanitize=address,undefined -fno-sanitize-recover=all -I"$root/src" -I"$work" \
  -o "$work/compare" "$root/tests/equivalence/MemIniFileComparison.cpp" "$root/src/engine/MemIniFile.cpp" \
  "$work/ReferenceMemIniFile.cpp" "$root/src/support/Mbcs.cpp"
for seed in $(seq 1 "$seeds"); do
  (cd "$work" && ./compare "$seed" "$texts") || { cp "$work/reader-difference.bin" . 2>/dev/null; exit 1; }
done
