#!/usr/bin/env bash
# The main job: builds inkband and prints the built-in test page to a printer
# stream and a PNG preview of what was printed.
# Usage: scripts/main-job.sh [OUTDIR]   (default: out/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-out}
scripts/install-deps.sh main
cmake -S . -B build-main -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKBAND_BUILD_TESTS=OFF >/dev/null
cmake --build build-main --target inkband_tool >/dev/null
mkdir -p "$out"
build-main/tools/inkband print -o "$out/testpage.prn" --preview "$out/testpage.png"
build-main/tools/inkband check "$out/testpage.prn"
echo "stream:  $out/testpage.prn"
echo "preview: $out/testpage.png"
