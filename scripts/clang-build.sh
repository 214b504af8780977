#!/usr/bin/env bash
# Builds the native suite with clang in Release (link-time optimisation
# included), warnings as errors, and runs its tests, so that the project
# stays buildable with both compilers; the main build uses g++.
#
# Usage: scripts/clang-build.sh [BUILD_DIR]   (default build-clang;
#        JOBS=n to build and test with n processes, default all cores)
#        BUILD_TYPE=Debug scripts/clang-build.sh build-clang-debug
# Needs: clang-14, llvm-14 (llvm-ar), cmake, ninja-build, and what the
# g++ build needs (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-clang}
jobs=${JOBS:-$(nproc)}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DINKBAND_WERROR=ON -DINKBAND_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
# The tests that start servers and install (a private cupsd, the printer
# application, an install into a temporary prefix) try the surroundings, not
# the compiler: the g++ build runs them.
if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE 'cups|install|printer-app' \
    >"$dir/ctest.log" 2>&1; then
  grep -v ' Passed ' "$dir/ctest.log"
  exit 1
fi
tail -n 3 "$dir/ctest.log"
