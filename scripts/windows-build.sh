#!/usr/bin/env bash
# Builds inkband.dll, its import libraries (libinkband.dll.a for MinGW,
# inkband.lib for Microsoft's linker), jobrun.exe and the test programs for
# 64-bit Windows with Debian's MinGW-w64 cross compiler, runs the test suite
# under Wine, compares the streams of the Linux and the Windows builds byte
# for byte (scripts/conformance.sh), and makes the developer package
# WINDOWS_BUILD_DIR/inkband-VERSION-win64.zip (cpack). Warnings are errors.
#
# Usage: scripts/windows-build.sh [WINDOWS_BUILD_DIR]
#        (default build-win64; the Linux build compared with is
#        NATIVE_BUILD_DIR, default build, configured and built if missing;
#        JOBS=n to build and test with n processes, default all cores)
# Needs: g++-mingw-w64-x86-64 wine64 wine googletest (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win64}
native=${NATIVE_BUILD_DIR:-build}
export WINEDEBUG=-all
jobs=${JOBS:-$(nproc)}

configure=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DINKBAND_WERROR=ON)
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  configure+=(-G Ninja)
fi
cmake -S . -B "$dir" "${configure[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"

# Create the Wine prefix once, before ctest starts programs side by side,
# and stop its wineserver when done.
prefix=$(sed -n 's/^INKBAND_WINEPREFIX:PATH=//p' "$dir/CMakeCache.txt")
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true' EXIT
sh cmake/wine-run.sh "$prefix" "$dir/bin/jobrun.exe" --help >/dev/null

ctest --test-dir "$dir" --output-on-failure -j "$jobs"

scripts/conformance.sh "$native" "$dir"

(cd "$dir" && cpack -G ZIP)
