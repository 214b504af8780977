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
programs=("$staged/bin/inkband" "$staged/bin/jobrun" "$filter")
# The printer application (where PAPPL is installed) and its system service:
# the unit runs the installed program.
if [ -x "$build/tools/printer-app/inkband-printer-app" ]; then
  app=$staged/bin/inkband-printer-app
  programs+=("$app")
  sysconf=$(sed -n 's/^CMAKE_INSTALL_SYSCONFDIR:PATH=//p' "$build/CMakeCache.txt")
  case $sysconf in /*) ;; *) sysconf=$prefix/${sysconf:-etc} ;; esac
  [ "$prefix" = /usr ] && [ "$sysconf" = /usr/etc ] && sysconf=/etc
  unitdir=$(sed -n 's/^INKBAND_SYSTEMD_UNIT_DIR:PATH=//p' "$build/CMakeCache.txt")
  case $unitdir in /*) ;; *) unitdir=$prefix/$unitdir ;; esac
  unit=$work/dest$unitdir/inkband-printer-app.service
  for f in "$app" "$staged/share/man/man8/inkband-printer-app.8" "$unit" \
           "$staged/lib/sysusers.d/inkband-printer-app.conf" \
           "$staged/lib/tmpfiles.d/inkband-printer-app.conf" \
           "$work/dest$sysconf/pam.d/inkband-printer-app" "$work/dest$sysconf/default/inkband-printer-app"; do
    [ -e "$f" ] || fail "not installed: ${f#$work/dest}"
  done
  grep -q "^ExecStart=$prefix/bin/inkband-printer-app server" "$unit" ||
    fail "the unit does not run $prefix/bin/inkband-printer-app: $(grep ExecStart "$unit")"
  grep -q "^EnvironmentFile=-$sysconf/default/inkband-printer-app" "$unit" ||
    fail "the unit does not read $sysconf/default/inkband-printer-app"
fi
# The installed programs load the installed library, not the build tree's.
for program in "${programs[@]}"; do
  libs=$(ldd "$program")
  if grep -q "not found" <<<"$libs"; then fail "${program#$work/dest}: $libs"; fi
  lib=$(awk '/libinkband\.so/ {print $3}' <<<"$libs")
  case $(readlink -f "$lib") in
    "$(readlink -f "$staged")"/*) ;;
    *) fail "${program#$work/dest} loads ${lib:-no libinkband}" ;;
  esac
done

# A scheduler whose data directory holds the installed driver files, as
# CUPS's own /usr/share/cups/drv and /usr/share/ppd would: it lists both,
# makes a queue from the .drv and prints through the installed filter.
if command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ]; then
  export PATH=$PATH:/usr/sbin
  source "$(dirname "$0")/private-cupsd.sh"
  CUPSD_EXTRA_FILTERS=$filter CUPSD_EXTRA_DRV=$staged/share/cups/drv/inkband.drv \
    CUPSD_EXTRA_MODEL=$staged/share/ppd/inkband cupsd_start "$work/cupsd"
  models=$(lpinfo -m 2>&1 || true)
  for model in "drv:///inkband.drv/inkband.ppd inkband Photo Ink-Jet" \
               "inkband/inkband.ppd inkband Photo Ink-Jet"; do
    grep -qF "$model" <<<"$models" || fail "lpinfo -m does not list $model: $models"
  done
  lpadmin -p installed -E -v "file://$work/installed.prn" -m drv:///inkband.drv/inkband.ppd \
    2>/dev/null || fail "lpadmin -m drv:///inkband.drv/inkband.ppd"
  printf '%%!PS\n0 0 1 setrgbcolor 72 72 144 144 rectfill showpage\n' >"$work/page.ps"
  job=$(lp -d installed -o Resolution=300dpi "$work/page.ps" | sed -n 's/^request id is installed-\([0-9]*\).*/\1/p')
  state=$(cupsd_wait_job "$job" 60) || { tail -n 30 "$CUPSD_DIR/log/error_log" >&2; fail "job $job $state"; }
  "$staged/bin/inkband" check "$work/installed.prn" >/dev/null || fail "the installed queue's stream"
  cupsd_stop
fi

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
