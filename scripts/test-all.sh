#!/usr/bin/env bash
# Builds everything and runs every test: the native suite, the Debian
# packages (built, checked with lintian, and on CI installed, used and
# purged), the Windows DLL under Wine with the cross-platform stream
# comparison, the sanitizer and thread-sanitizer builds, a short fuzzing run
# and a memcheck run.
# Usage: scripts/test-all.sh   (FUZZ_SECONDS=N to fuzz longer; default 30 per target)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
step() { printf '\n==== %s\n' "$*"; }

step "installing packages"
scripts/install-deps.sh all

# g++ in Release, as the README's install steps build it (optimised as
# users build it, where g++'s -O3 warnings show), with warnings as errors.
step "native g++ Release build and test suite"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKBAND_WERROR=ON \
  -DINKBAND_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log | tail -n 5

step "clang Release build and test suite"
scripts/clang-build.sh

step "Debian packages: build, lintian, install, print, purge"
scripts/debian-packages.sh build-deb
# Installing into this machine is for CI's fresh one (or when asked for).
if [ "$(id -u)" -eq 0 ] && { [ "${CI:-}" = true ] || [ "${INKBAND_PACKAGE_INSTALL_TEST:-0}" = 1 ]; }; then
  tests/packaging/package_test.sh build-deb build-deb/package-test
else
  echo "SKIP: installing the packages (as root, with CI=true or INKBAND_PACKAGE_INSTALL_TEST=1)"
fi

for script in windows-build.sh sanitizers.sh fuzz.sh memcheck.sh; do
  if [ -x "scripts/$script" ]; then
    step "$script"
    case $script in
      fuzz.sh) "scripts/$script" "${FUZZ_SECONDS:-30}" ;;
      *) "scripts/$script" ;;
    esac
  fi
done

passed=$(grep -oE '[0-9]+ tests failed out of [0-9]+' build/ctest.log | awk '{print $6 - $1}')
failed=$(grep -oE '[0-9]+ tests failed out of' build/ctest.log | awk '{print $1}')
step "done"
echo "native suite: ${passed:-0} passed, ${failed:-0} failed"
