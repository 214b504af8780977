#!/usr/bin/env bash
# Sanitizer builds of the whole project.
#
#   1. build-asan/: everything (library, tools, tests) with AddressSanitizer and
#      UndefinedBehaviorSanitizer, any finding fatal; then the whole ctest suite,
#      the printer application's end-to-end test on its own.
#   2. build-tsan/: the unit tests with ThreadSanitizer; then the concurrency
#      test, which runs jobs on many threads at once, the worker pool's queue,
#      the colour pipeline's tests, which separate, halftone and resample on
#      several threads, the halftoned raster split on several threads, and the
#      preview drawn on a thread of its own while a job prints.
#
# Usage: scripts/sanitizers.sh [asan|tsan]   (default: both)
# Needs: g++, cmake, ninja-build, googletest, and what the tools need.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
which=${1:-all}

asan() (
    local build=$root/build-asan
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    # Programs link libcrypt from the start: the sanitizer runtime replaces
    # crypt() and looks for the real one when it starts; PAM's pam_unix
    # loads libcrypt only later, and the replacement then calls nothing
    # (the printer application crashed checking an administrator's password).
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined -Wl,--no-as-needed -lcrypt -Wl,--as-needed" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
    ninja -C "$build" -j "$jobs"
    # Leaks are findings too; a finding stops the program with a non-zero exit.
    # Leaks that libcups and PAPPL leave are theirs (tests/support/lsan.supp);
    # the private cupsd of the CUPS tests passes these settings on to the
    # filter it runs.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS=suppressions=$root/tests/support/lsan.supp
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 -LE printer-app
    # Every test ran under the sanitizers; a GoogleTest case that skipped
    # itself (for a missing optional program) is named here, not hidden.
    grep -h '\[  SKIPPED \] [A-Za-z]' "$build/Testing/Temporary/LastTest.log" | sort -u || true
    # The printer application under the sanitizers, on its own (its tests
    # start servers): the IPP conformance files, the document formats, bad
    # requests, corrupt documents and a cancelled job, with small pages; and
    # the stress scenarios (load, cancel storm, failing devices, kill -9,
    # crashing requests, mutation, SIGTERM, crawl), scaled down.
    if ctest --test-dir "$build" -N -L printer-app | grep -q 'PrinterApp\.'; then
        ctest --test-dir "$build" -L printer-app --output-on-failure --timeout 900
    fi
)

tsan() {
    local build=$root/build-tsan
    local flags="-fsanitize=thread -fno-omit-frame-pointer"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
    ninja -C "$build" -j "$jobs" inkband_unit_tests inkprint_tests inkband_preview_tests
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$build/tests/inkband_unit_tests" --gtest_filter='Concurrency.*'
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$build/tests/print/inkprint_tests" \
        --gtest_filter='WorkerPoolQueue.*:HalftonePipeline.*:Resample.*:PrintJob.RasterPagesGiveTheSameStream*'
    # The preview drawn on a thread of its own while the job prints.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        "$build/tests/tools/inkband_preview_tests"
}

case $which in
    asan) asan ;;
    tsan) tsan ;;
    all) asan; tsan ;;
    *) echo "usage: $0 [asan|tsan]" >&2; exit 2 ;;
esac
