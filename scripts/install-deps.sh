#!/usr/bin/env bash
# Installs what building, running and testing inkband needs on Debian.
# Usage: scripts/install-deps.sh [main|all]   (main: the library and its tools only)
set -euo pipefail
what=${1:-all}
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

packages=(build-essential cmake ninja-build pkg-config
          libcli11-dev libstb-dev nlohmann-json3-dev libcupsimage2-dev cups-ppdc
          libjpeg62-turbo-dev libpng-dev libtiff-dev libexif-dev libfftw3-dev liblcms2-dev)
if [ "$what" = all ]; then
  packages+=(googletest libgtest-dev libbenchmark-dev time ghostscript
             cups-daemon cups cups-client cups-filters cups-ipp-utils libpappl-dev libavahi-client-dev
             poppler-utils python3
             debhelper lintian systemd libpam0g-dev libsystemd-dev
             g++-mingw-w64-x86-64 wine64 wine
             clang-14 llvm-14 lld-14 libclang-rt-14-dev valgrind binutils)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
