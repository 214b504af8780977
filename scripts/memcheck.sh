#!/usr/bin/env bash
# Valgrind memcheck of the print front end: the built-in test page through
# libinkband to a printer stream, in the normal and in rotate mode, a picture
# through each decoder, and the conformance driver's example job. Any memory error, and any definite or
# indirect leak, fails the run. To find where an uninitialised value comes
# from, run the failing command again with --track-origins=yes.
#
# Usage: scripts/memcheck.sh
# Needs: valgrind, g++, cmake, ninja-build, and what the tools need
# (libcli11-dev, nlohmann-json3-dev, libstb-dev, libcupsimage2-dev).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-memcheck
jobs=${JOBS:-$(nproc)}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# An optimised build with debug information: valgrind's reports name lines,
# and the test page does not take minutes.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKBAND_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j "$jobs" inkband_tool jobrun

memcheck() {
    echo "== valgrind $*"
    valgrind --quiet --error-exitcode=1 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect "$@"
}

memcheck "$build/tools/inkband" print -q -o "$out/page.prn"
# Rotate mode at half the resolution: the same code, a quarter of the time.
memcheck "$build/tools/inkband" print -q --rotate --dpi 150 -o "$out/rotate.prn"
# Small pictures (the picture fuzzer's seeds) through each decoder, turned,
# CMYK, interlaced, tiled; and one on standard input.
pictures=$root/fuzz/corpus/fuzz_pictures
for picture in exif_orientation6.jpg adobe_cmyk.jpg rgba_interlaced.png tiled_orientation8.tif \
               rgb_lzw.tif rgb.bmp; do
    memcheck "$build/tools/inkband" print -q --dpi 60 -o "$out/picture.prn" "$pictures/$picture"
done
memcheck "$build/tools/inkband" print -q --dpi 60 -o "$out/picture.prn" - <"$pictures/rgb.jpg"
memcheck "$build/tools/jobrun/jobrun" -o "$out/example.prn"
echo "memcheck: no errors, no leaks"
