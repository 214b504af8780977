#!/usr/bin/env bash
# Every built PPD passes cupstestppd with no failure, and offers the choices
# the driver promises; its default paper is plain, as the printer
# application's (inkprint::kDefaultMedia). The filter a PPD names is looked up in a server-bin
# directory made under WORK_DIR with the built filter in it.
# Usage: ppd_test.sh PPD_DIR FILTER WORK_DIR
set -euo pipefail
ppds=$1
filter=$2
work=$3
rm -rf "$work"
mkdir -p "$work/serverbin/filter"
install -m 755 "$filter" "$work/serverbin/filter/"
fail() { echo "FAIL: $*" >&2; exit 1; }

found=0
for ppd in "$ppds"/*.ppd; do
  [ -e "$ppd" ] || continue
  found=1
  CUPS_SERVERBIN=$work/serverbin cupstestppd "$ppd" >"$work/cupstestppd.log" 2>&1 ||
    { cat "$work/cupstestppd.log"; fail "cupstestppd fails $ppd"; }
  for want in '^\*PageSize A4/' '^\*PageSize Letter/' '^\*PageSize Legal/' '^\*PageSize A3/' \
              '^\*PageSize A5/' '^\*CustomPageSize True:' \
              '^\*Resolution 300dpi/' '^\*Resolution 600dpi/' '^\*Resolution 1200dpi/' \
              '^\*InkQuality Draft/.*cupsInteger0 1>' '^\*InkQuality Normal/.*cupsInteger0 2>' \
              '^\*InkQuality Photo/.*cupsInteger0 3>' '^\*InkQuality Best/.*cupsInteger0 4>' \
              '^\*ColorModel RGB/.*cupsColorSpace 19/' '^\*ColorModel Gray/.*cupsColorSpace 18/' \
              'cupsBitsPerColor 8' '^\*cupsManualCopies: True' \
              '^\*DefaultMediaType: Plain' \
              '^\*cupsFilter2\?: "application/vnd.cups-raster [0-9]* rastertoinkband"'; do
    grep -q "$want" "$ppd" || fail "$ppd has no line matching $want"
  done
done
[ "$found" = 1 ] || fail "no PPD in $ppds"
echo "PPDs pass cupstestppd"
