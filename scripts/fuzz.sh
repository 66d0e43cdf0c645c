#!/usr/bin/env bash
# fuzz.sh [SECONDS]
# Builds the fuzz targets of the portable parts natively with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in build/fuzz and
# runs each for SECONDS (default 20) on a copy of its seed corpus in
# tests/fuzz/corpus/<target>. Prints the executions of each run; a crash, a
# leak or a failed check ends the script with a non-zero exit and leaves the
# input that caused it in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
seconds="${1:-20}"
build=build/fuzz
targets=(MemIniFile ReplaceRule HttpdLines)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DHS_FUZZ=ON -DHS_NATIVE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  cp tests/fuzz/corpus/"$target"/* "$work"/
  dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  log="$build/$target.log"
  if "$build/native/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${dict[@]}" "$work" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, no finding"
  else
    status=1
    echo "fuzz_$target: FAILED (see $log; input in $artifacts/)"
    tail -n 40 "$log"
  fi
done
exit "$status"
