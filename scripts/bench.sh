#!/usr/bin/env bash
# bench.sh [--no-build] [--quick]
# Runs HostSwitch's benchmarks, each step next to its floor in the same run,
# several times, and prints the medians and ratios:
#   - the operation log: one entry against the same bytes through one open handle;
#   - the whole default run on the sample server, with the core database, INI,
#     shortcut and httpd.conf steps against the platform's own calls for the
#     same targets, and the run against its fixed waits plus those floors;
#   - the httpd.conf rewrite against `sed -i` at 10 KB, 1 MB and 100 MB, and
#     its peak memory at 1, 10 and 100 MB;
#   - the configuration reader against reading the file line by line, in a
#     native release build (where its goal is measured) and under Wine.
# Builds the bench programs in build/x64 first (configuring it when missing),
# unless --no-build. --quick leaves out the 100 MB sizes. Everything Windows
# runs under Wine in a clone of the test bench's base prefix, removed at the
# end. Not a test: nothing here passes or fails on a time.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="$root/build/x64"
. "$here/wine-env.sh"
"$here/install-deps.sh"

build_first=1 quick=0
for arg in "$@"; do
  case "$arg" in
    --no-build) build_first=0 ;;
    --quick) quick=1 ;;
    *) echo "usage: bench.sh [--no-build] [--quick]" >&2; exit 2 ;;
  esac
done

programs=(hs_log_bench hs_log_writer hs_run_bench hs_httpd_bench hs_ini_bench)
if [ "$build_first" = 1 ]; then
  [ -f "$build/build.ninja" ] || cmake --preset x64 -G Ninja -S "$root" >/dev/null
  cmake --build "$build" --target "${programs[@]}" >/dev/null
fi

base="$build/wine/base" clone="$build/wine/bench"
hs_wine_env
hs_base_prefix "$base"
hs_clone_prefix "$base" "$clone"
hs_start_server "$clone"
trap 'hs_stop_server "$clone"; rm -rf "$clone"' EXIT
export HS_BIN_DIR="$build"

bin="$build/testbin"
win() { WINEPREFIX="$clone" "$HS_WINE" "$@" </dev/null; }
shell="Z:$(command -v sh | tr / '\\')"

if [ "$quick" = 1 ]; then
  conf_sizes=(10240 1048576) memory_sizes=(1048576 10485760)
else
  conf_sizes=(10240 1048576 104857600) memory_sizes=(1048576 10485760 104857600)
fi

echo "== operation log"
win "$bin/hs_log_bench.exe" 5000 4 5
echo
echo "== whole default run and its steps"
win "$bin/hs_run_bench.exe" 5
echo
echo "== httpd.conf rewrite"
win "$bin/hs_httpd_bench.exe" "$shell" --runs 3 "${conf_sizes[@]}"
for size in "${memory_sizes[@]}"; do
  win "$bin/hs_httpd_bench.exe" --memory "$size"
done
echo
echo "== configuration reader (goal: load within 3x of line by line at 100000 lines, native)"
native="$root/build/native-release"
if [ "$build_first" = 1 ]; then
  [ -f "$native/build.ninja" ] || cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$native" --target hs_ini_bench >/dev/null
fi
"$native/native/hs_ini_bench" 10000 100000
echo "-- the same under Wine, whose heap and fresh pages cost several times more"
win "$bin/hs_ini_bench.exe" 10000 100000
