#!/usr/bin/env bash
# Installs the Debian packages into this machine, prints with them through
# CUPS and through the printer application, then purges them and checks
# that nothing of them is left:
#
#   package_test.sh DEBDIR WORKDIR
#
# DEBDIR holds the packages (scripts/debian-packages.sh); WORKDIR is for the
# test's own files. Needs root, and a machine where none of the packages is
# installed (CI's fresh one): it refuses to touch an installation it did not
# make. It prints through a private cupsd (tests/cups/private-cupsd.sh) that
# uses the installed filter and driver, never the system's scheduler. The
# printer application runs as the packaged service does: where systemd runs,
# started by systemctl; elsewhere, the unit's command line run as the
# service's user with its environment, on 127.0.0.1 and a free port. It stops
# by itself after 300 seconds in any case.
#
# Purging leaves the system user _inkband, as Debian's packages do; the test
# deletes it at the end (and whatever else it made), so that the machine is
# as it was.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 DEBDIR WORKDIR" >&2
  exit 2
fi
debdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
packages=(libinkband1 libinkband-dev printer-driver-inkband inkband-printer-app)
service_user=_inkband
state_dir=/var/lib/inkband-printer-app
spool_dir=/var/spool/inkband-printer-app
runtime_dir=/run/inkband-printer-app
unit=/lib/systemd/system/inkband-printer-app.service
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ "$(id -u)" -ne 0 ]; then
  echo "package_test.sh installs packages: run it as root" >&2
  exit 2
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
    echo "$p is installed already (or not purged): not touching this machine's installation" >&2
    exit 2
  fi
done
for d in "$state_dir" "$spool_dir" "$runtime_dir"; do
  if [ -e "$d" ]; then
    echo "$d exists already: not touching this machine's installation" >&2
    exit 2
  fi
done
user_existed=
id "$service_user" >/dev/null 2>&1 && user_existed=1
systemd_runs=
[ -d /run/systemd/system ] && systemd_runs=1

server=
cleanup() {
  local status=$?
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  if [ -n "${CUPSD_PID:-}" ] && declare -F cupsd_stop >/dev/null; then cupsd_stop || true; fi
  local installed=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed' && installed+=("$p")
  done
  if [ ${#installed[@]} -gt 0 ]; then
    apt-get purge -y -qq "${installed[@]}" >>"$work/apt.log" 2>&1 || status=1
  fi
  rm -rf "$runtime_dir"
  if [ -z "$user_existed" ] && id "$service_user" >/dev/null 2>&1; then
    userdel "$service_user" 2>/dev/null || true
    getent group "$service_user" >/dev/null && groupdel "$service_user" 2>/dev/null || true
  fi
  exit "$status"
}
trap cleanup EXIT

version=$(dpkg-deb -f "$(ls "$debdir"/libinkband1_*.deb)" Version)
debs=()
for p in "${packages[@]}"; do debs+=("$(ls "$debdir/${p}_${version}_"*.deb)"); done

echo "== install ${packages[*]} $version"
# As a user would (apt install ./…deb), without the recommended packages,
# which purging these would not remove.
apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 || {
  tail -n 30 "$work/apt.log" >&2
  echo "FAIL: apt-get install" >&2
  exit 1
}
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u >"$work/files.txt"

echo "== what is installed"
for program in /usr/bin/inkband /usr/bin/jobrun /usr/bin/inkband-printer-app \
               /usr/lib/cups/filter/rastertoinkband; do
  [ -x "$program" ] || { fail "$program is not installed"; continue; }
  if ldd "$program" | grep -q 'not found'; then fail "$program: $(ldd "$program" | grep 'not found')"; fi
  if readelf -d "$program" | grep -qE 'RPATH|RUNPATH'; then fail "$program carries an RPATH"; fi
done
for program in inkband jobrun inkband-printer-app; do
  "$program" --version | grep -q "$version" || fail "$program --version does not say $version"
done
[ "$(pkg-config --modversion inkband)" = "$version" ] || fail "pkg-config inkband is not $version"
cat >"$work/consumer.c" <<'C'
#include <inkband/output.h>
int main(void) {
    uint64_t job = 0;
    if (OutputOpen(&job) != ResultOpened) return 1;
    OutputClose(&job);
    return 0;
}
C
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror "$work/consumer.c" $(pkg-config --cflags --libs inkband) -o "$work/consumer" &&
  "$work/consumer" || fail "a C program built with the -dev package"
groups=$(id -nG "$service_user" 2>/dev/null || true)
for g in lp shadow; do
  grep -qw "$g" <<<"$groups" || fail "the service user $service_user is not in group $g (groups: $groups)"
done
[ "$(stat -c '%U %a' "$spool_dir" 2>/dev/null)" = "$service_user 700" ] ||
  fail "$spool_dir is not $service_user's with mode 700: $(stat -c '%U %a' "$spool_dir" 2>&1)"
# The installed unit, with its program and manual page in place.
systemd-analyze verify "$unit" >"$work/verify.txt" 2>&1 || true
if [ -s "$work/verify.txt" ]; then fail "systemd-analyze verify: $(cat "$work/verify.txt")"; fi

echo "== print through CUPS with the installed driver"
export PATH=$PATH:/usr/sbin
# shellcheck source=../cups/private-cupsd.sh
source "$here/../cups/private-cupsd.sh"
cupsd_start "$work/cupsd"
trap cleanup EXIT  # cupsd_start sets its own
lpadmin -p pkg -E -v "file://$work/cups.prn" -m drv:///inkband.drv/inkband.ppd ||
  fail "lpadmin with the installed driver"
printf '%%!PS\n0 0 1 setrgbcolor 72 72 144 144 rectfill showpage\n' >"$work/page.ps"
job=$(lp -d pkg -o Resolution=300dpi "$work/page.ps" | sed -n 's/^request id is pkg-\([0-9]*\).*/\1/p')
if state=$(cupsd_wait_job "$job" 120); then
  inkband check "$work/cups.prn" >/dev/null || fail "the stream printed through CUPS"
else
  fail "the CUPS job ended $state"
  tail -n 30 "$CUPSD_DIR/log/error_log" >&2 || true
fi
cupsd_stop

echo "== print through the printer application, run as its service"
port=$(cupsd_free_port)
# Printers on file: devices write into this directory of the spool.
out=$spool_dir/test-out
install -d -o "$service_user" -g "$service_user" -m 0700 "$out"
if [ -n "$systemd_runs" ]; then
  # Installing started it; it listens on port 8631 of this machine.
  systemctl is-enabled --quiet inkband-printer-app || fail "the unit is not enabled"
  systemctl is-active --quiet inkband-printer-app || fail "the unit did not start"
  echo "OPTIONS=\"-o file-directory=$out\"" >>/etc/default/inkband-printer-app
  systemctl restart inkband-printer-app || fail "the unit did not restart"
  port=8631
else
  # The unit's command line and environment, as systemd would run them, with
  # the test's port; systemd would make the state and runtime directories.
  command=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | sed 's/^ExecStart=//; s/\\$//' | tr '\n' ' ')
  command=${command//\$OPTIONS/-o server-port=$port -o listen-hostname=127.0.0.1 -o file-directory=$out}
  environment=$(sed -n 's/^Environment=//p' "$unit")
  install -d -o "$service_user" -g "$service_user" -m 0700 "$state_dir" "$runtime_dir"
  # shellcheck disable=SC2086
  setpriv --reuid="$service_user" --regid="$service_user" --init-groups \
    env -i PATH=/usr/bin:/bin $environment timeout -s TERM 300 $command \
    >"$work/app.log" 2>&1 &
  server=$!
fi
for _ in $(seq 1 100); do
  # (The local socket is made just after the port.)
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ -S "$runtime_dir/inkband-printer-app.sock" ] && break
  if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
    fail "the printer application did not start: $(cat "$work/app.log")"
    exit 1
  fi
  sleep 0.1
done
base=ipp://127.0.0.1:$port
# Nobody may add a printer over IPP without an administrator's password; root
# adds one through the service's local socket.
if ipptool -t -d printer-name=intruder -d driver=inkband -d device-uri="file://$out" \
     "$base/ipp/system" "$here/../printer-app/create-printer.test" >"$work/intruder.txt" 2>&1; then
  fail "Create-Printer without credentials was done"
fi
inkband-printer-app add -d pkg -m inkband -v "file://$out" >"$work/add.txt" 2>&1 ||
  fail "root's add through the local socket: $(cat "$work/add.txt")"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dDEVICEWIDTHPOINTS=100 \
  -dDEVICEHEIGHTPOINTS=200 -dFIXEDMEDIA -o "$work/picture.png" \
  -c '0 0 0 setrgbcolor 0 0 50 200 rectfill 1 1 0 setrgbcolor 50 0 50 200 rectfill showpage'
ipptool -t -d job-name=picture -d filetype=image/png -d quality=4 -d color-mode=color \
  -d resolution=300dpi -d scaling=fit -d copies=1 -d expect-state=9 -f "$work/picture.png" \
  "$base/ipp/print/pkg" "$here/../printer-app/print-and-wait.test" >"$work/print.txt" 2>&1 ||
  fail "the job through the printer application: $(cat "$work/print.txt")"
# One file per job, named after the printer and the job.
inkband check "$out/pkg-1-picture.prn" >/dev/null || fail "the stream the printer application wrote: $(ls "$out")"
if [ -n "$systemd_runs" ]; then
  systemctl stop inkband-printer-app
else
  kill -TERM "$server"
  wait "$server" || fail "the printer application exited with status $?: $(tail -n 20 "$work/app.log")"
  server=
fi

echo "== purge, and nothing is left"
apt-get purge -y -qq "${packages[@]}" >>"$work/apt.log" 2>&1 || fail "apt-get purge"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
    fail "$p is still known to dpkg: $(dpkg-query -W -f='${Status}' "$p")"
  fi
done
while read -r path; do
  [ "$path" != /. ] || continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A directory that another package owns stays.
  if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  fail "left behind: $path"
done <"$work/files.txt"
for path in "$state_dir" "$spool_dir" /etc/pam.d/inkband-printer-app /etc/default/inkband-printer-app; do
  [ ! -e "$path" ] || fail "left behind: $path"
done
leftovers=$(find /etc/systemd /var/lib/systemd -name '*inkband*' 2>/dev/null || true)
[ -z "$leftovers" ] || fail "left behind: $leftovers"
# The system user stays, as Debian's packages leave theirs (deleted by cleanup).
id "$service_user" >/dev/null 2>&1 || [ -n "$user_existed" ] ||
  fail "purging deleted the system user $service_user"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "packages: installed, printed through CUPS and the printer application, purged without a trace"
