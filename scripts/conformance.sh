#!/usr/bin/env bash
# Runs every job script of tests/jobs, and jobrun's built-in example job,
# through the Linux build (libinkband.so) and through the Windows build
# (inkband.dll, under Wine), and compares what they produce byte for byte:
# the printer streams, the logs of every library call with its result, and
# jobrun's exit status.
#
# Usage: scripts/conformance.sh [NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]]
#        (defaults: build and build-win64; jobrun is built in either when
#        missing, configuring the build directory first if need be)
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}
windows=${2:-build-win64}
export WINEDEBUG=-all

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# Configures DIR (extra cmake arguments follow) unless it is, then builds
# jobrun; the build's output is shown only when it fails.
build_jobrun() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  if { [ -f "$dir/CMakeCache.txt" ] ||
       cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; } >"$log" 2>&1 &&
     cmake --build "$dir" --target jobrun -j "$(nproc)" >>"$log" 2>&1; then
    rm -f "$log"
  else
    cat "$log" >&2
    rm -f "$log"
    echo "conformance.sh: could not build jobrun in $dir" >&2
    exit 2
  fi
}

# The jobrun program of a build directory.
find_jobrun() {
  local dir=$1 name=$2 candidate
  for candidate in "$dir/bin/$name" "$dir/tools/jobrun/$name"; do
    [ -f "$candidate" ] && { echo "$candidate"; return; }
  done
  find "$dir" -name "$name" -type f -print -quit
}

build_jobrun "$native"
build_jobrun "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
native_jobrun=$(find_jobrun "$native" jobrun)
windows_jobrun=$(find_jobrun "$windows" jobrun.exe)
if [ -z "$native_jobrun" ] || [ -z "$windows_jobrun" ]; then
  echo "conformance.sh: jobrun not found in $native or $windows" >&2
  exit 2
fi

# The Wine prefix the Windows build's tests use.
prefix=$(sed -n 's/^INKBAND_WINEPREFIX:PATH=//p' "$windows/CMakeCache.txt")
prefix=${prefix:-$PWD/$windows/wineprefix}
run_windows() { sh cmake/wine-run.sh "$prefix" "$windows_jobrun" "$@"; }

out=$windows/conformance
rm -rf "$out"
mkdir -p "$out/linux" "$out/windows"

passed=0
failed=0
check() {  # NAME [JOB]: one job through both builds
  local name=$1; shift
  local native_status=0 windows_status=0 problem=""
  "$native_jobrun" --log "$out/linux/$name.log" -o "$out/linux/$name.prn" "$@" \
    2>"$out/linux/$name.err" || native_status=$?
  run_windows --log "$out/windows/$name.log" -o "$out/windows/$name.prn" "$@" \
    2>"$out/windows/$name.err" || windows_status=$?
  if [ "$native_status" -ne 0 ]; then
    problem="jobrun failed on Linux (exit $native_status): $(head -c 300 "$out/linux/$name.err")"
  elif [ "$windows_status" -ne 0 ]; then
    problem="jobrun failed on Windows (exit $windows_status): $(head -c 300 "$out/windows/$name.err")"
  elif ! cmp -s "$out/linux/$name.log" "$out/windows/$name.log"; then
    problem="the calls gave other results: $(diff "$out/linux/$name.log" "$out/windows/$name.log" | head -n 4 | tr '\n' ' ')"
  elif ! cmp "$out/linux/$name.prn" "$out/windows/$name.prn" >"$out/$name.cmp" 2>&1; then
    problem="the streams differ: $(head -n 1 "$out/$name.cmp")"
  fi
  if [ -z "$problem" ]; then
    passed=$((passed + 1))
    printf 'PASS %-28s %8d bytes\n' "$name" "$(stat -c %s "$out/linux/$name.prn")"
  else
    failed=$((failed + 1))
    printf 'FAIL %-28s %s\n' "$name" "$problem"
  fi
}

check built-in-example
for job in tests/jobs/*.job; do
  check "$(basename "$job" .job)" "$job"
done

echo "conformance: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
