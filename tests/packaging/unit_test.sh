#!/usr/bin/env bash
# The systemd unit of the printer application, as configured for the
# install prefix:
#
#   unit_test.sh UNIT INSTALLED_PROGRAM BUILT_PROGRAM WORKDIR
#
# systemd-analyze verify finds nothing to say about it (with the unit's
# program pointed at the one in the build tree: the installed one need not
# exist), and its sandbox keeps systemd's exposure level at 2.5 or below.
# Where systemd runs, the installed package's unit is started by
# tests/packaging/package_test.sh.
set -euo pipefail
unit=$1 installed=$2 built=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
copy=$work/${unit##*/}
sed "s#$installed#$built#g" "$unit" >"$copy"
grep -q "^ExecStart=$built server" "$copy" || { echo "FAIL: ExecStart does not run $installed server" >&2; exit 1; }

status=0
# The manual page is checked by the package test, where it is installed.
systemd-analyze verify --man=no "$copy" >"$work/verify.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/verify.txt" ]; then
  echo "FAIL: systemd-analyze verify (status $status):" >&2
  cat "$work/verify.txt" >&2
  exit 1
fi
if ! systemd-analyze security --offline=true --threshold=25 "$copy" >"$work/security.txt" 2>&1; then
  echo "FAIL: the unit's exposure level is above 2.5:" >&2
  cat "$work/security.txt" >&2
  exit 1
fi
tail -n 1 "$work/security.txt"
