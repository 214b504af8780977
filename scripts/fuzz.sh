#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each of
# them for the given time from its seed corpus, all at once. Exits
# non-zero when any target finds a crash, a leak, a sanitizer report, a
# broken invariant or a timeout; the input that did it is left in
# build-fuzz/artifacts/, the target's output in build-fuzz/logs/.
#
# Usage: scripts/fuzz.sh [seconds per target, default 60]
#   FUZZ_WORKERS=n  run n fuzzing processes per target (libFuzzer -fork=n)
# Needs: clang-14, libclang-rt-14-dev, cmake, ninja-build, and for the
# picture readers libjpeg62-turbo-dev, libpng-dev, libtiff-dev, libexif-dev,
# libstb-dev (scripts/install-deps.sh main).
#
# New inputs found go to build-fuzz/corpus/<target>/ and are kept from run
# to run; fuzz/corpus/<target>/ holds the committed seeds, which are only read.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}
targets=(fuzz_calls fuzz_encode fuzz_stream fuzz_pictures fuzz_profiles fuzz_raster)

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DINKBAND_BUILD_FUZZ=ON -DINKBAND_BUILD_TESTS=OFF -DINKBAND_BUILD_TOOLS=OFF >/dev/null
ninja -C "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}"

# The longest input each target needs: a job of many calls; a raster line
# of 16384 bytes (32767 pixels of 4 bits); a stream of a few bands; a small
# picture file; a CUPS raster of a few small pages.
declare -A max_len=([fuzz_calls]=8192 [fuzz_encode]=17000 [fuzz_stream]=16384 [fuzz_pictures]=16384
                    [fuzz_profiles]=8192 [fuzz_raster]=16384)

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target"
    options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len="${max_len[$target]}"
             -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-")
    [ "$workers" -gt 1 ] && options+=(-fork="$workers")
    "$build/fuzz/$target" "${options[@]}" "$build/corpus/$target" "$root/fuzz/corpus/$target" \
        >"$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        # One process reports its final stats; -fork reports "#runs: ..." as it goes.
        runs=$( (grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$target.log" ||
                 grep -Eo '^#[0-9]+:' "$build/logs/$target.log") | tail -1 | grep -Eo '[0-9]+' || true)
        echo "$target: no finding in ${seconds}s (${runs:-?} runs)"
    else
        status=1
        echo "$target: FINDING (see $build/logs/$target.log)"
        grep -E -A25 'ERROR|invariant broken|deadly signal|Test unit written' "$build/logs/$target.log" | head -60 || true
    fi
done
exit $status
