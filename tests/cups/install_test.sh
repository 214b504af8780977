#!/usr/bin/env bash
# Installs the build into a staging directory and checks what a user gets:
# the installed programs find libinkband through their relative RPATH (the
# filter in CUPS's server-bin directory too), and after the installed prefix
# is moved elsewhere a C program still builds against it and runs, found
# both with find_package(inkband) and with pkg-config.
# Usage: install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/dest cmake --install "$build" >"$work/install.log"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
serverbin=$(sed -n 's/^INKBAND_CUPS_SERVERBIN:PATH=//p' "$build/CMakeCache.txt")
case $serverbin in /*) ;; *) serverbin=$prefix/$serverbin ;; esac
staged=$work/dest$prefix
filter=$work/dest$serverbin/filter/rastertoinkband

for f in "$staged/bin/inkband" "$staged/bin/jobrun" "$filter" \
         "$staged/share/ppd/inkband/inkband.ppd" "$staged/share/cups/drv/inkband.drv" \
         "$staged/share/man/man1/inkband.1" "$staged/share/man/man8/rastertoinkband.8"; do
  [ -e "$f" ] || fail "not installed: ${f#$work/dest}"
done
# The installed programs load the installed library, not the build tree's.
for program in "$staged/bin/inkband" "$staged/bin/jobrun" "$filter"; do
  libs=$(ldd "$program")
  if grep -q "not found" <<<"$libs"; then fail "${program#$work/dest}: $libs"; fi
  lib=$(awk '/libinkband\.so/ {print $3}' <<<"$libs")
  case $(readlink -f "$lib") in
    "$(readlink -f "$staged")"/*) ;;
    *) fail "${program#$work/dest} loads ${lib:-no libinkband}" ;;
  esac
done

# Move the prefix: everything in it must still work from where it lands.
moved=$work/elsewhere/inkband
mkdir -p "$(dirname "$moved")"
mv "$staged" "$moved"
"$moved/bin/jobrun" -o "$work/job.prn" >/dev/null || fail "moved jobrun does not run"
"$moved/bin/inkband" check "$work/job.prn" >/dev/null || fail "moved inkband check fails"

cat >"$work/consumer.c" <<'C'
#include <inkband/output.h>
#include <stdio.h>

int main(void) {
    uint64_t job = 0;
    if (OutputOpen(&job) != ResultOpened) return 1;
    OutputClose(&job);
    puts("inkband consumer ok");
    return 0;
}
C

# pkg-config, from the moved tree.
pc=$(find "$moved" -name inkband.pc)
[ -n "$pc" ] || fail "no inkband.pc"
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs inkband)
libdir=$(pkg-config --variable=libdir inkband)
[ "$(readlink -f "$libdir")" = "$(readlink -f "$(dirname "$(find "$moved" -name libinkband.so)")")" ] ||
  fail "pkg-config libdir $libdir is not in the moved tree"
cc -std=c11 -Wall -Werror "$work/consumer.c" $flags -Wl,-rpath,"$libdir" -o "$work/consumer-pc"
"$work/consumer-pc" | grep -q "consumer ok" || fail "pkg-config consumer does not run"

# find_package(inkband), from the moved tree.
mkdir -p "$work/cmake-consumer"
cp "$work/consumer.c" "$work/cmake-consumer/"
cat >"$work/cmake-consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(inkband 1 REQUIRED)
add_executable(consumer consumer.c)
target_link_libraries(consumer PRIVATE inkband::inkband)
CMAKE
cmake -S "$work/cmake-consumer" -B "$work/cmake-consumer/build" -DCMAKE_PREFIX_PATH="$moved" \
  >"$work/cmake-consumer.log" 2>&1 || { cat "$work/cmake-consumer.log"; fail "find_package(inkband)"; }
cmake --build "$work/cmake-consumer/build" >>"$work/cmake-consumer.log" 2>&1 ||
  { cat "$work/cmake-consumer.log"; fail "building against the moved tree"; }
"$work/cmake-consumer/build/consumer" | grep -q "consumer ok" || fail "find_package consumer does not run"
echo "install test passed"
