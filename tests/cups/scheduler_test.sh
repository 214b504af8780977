#!/usr/bin/env bash
# The driver under a real CUPS scheduler: a private cupsd (see
# private-cupsd.sh) with the built filter and PPD, a queue on a file: device,
# and jobs sent with lp: a PostScript and a PDF document in every quality, on
# Letter, A4 and a custom size, at 300 and 600 dpi, with two copies, in
# greyscale, a JPEG, and print-quality 3, 4 and 5. Every output is
# checked with the project's stream reader; a job cancelled mid-page must
# still leave a well-formed stream.
# Usage: scheduler_test.sh FILTER PPD INKBAND TEST_DOCUMENT WORK_DIR
set -euo pipefail
filter=$(readlink -f "$1")
ppd=$(readlink -f "$2")
inkband=$(readlink -f "$3")
testdoc=$(readlink -f "$4")
work=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/private-cupsd.sh"

rm -rf "$work"
mkdir -p "$work/out"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
log_tail() { tail -n 40 "$CUPSD_DIR/log/error_log" >&2; }

CUPSD_EXTRA_FILTERS=$filter CUPSD_EXTRA_MODEL=$ppd cupsd_start "$work/cupsd"

# The driver lister finds the PPD.
lpinfo -m >"$work/models.txt" 2>&1 || true
grep -q "^inkband.ppd inkband Photo Ink-Jet" "$work/models.txt" ||
  { cat "$work/models.txt" >&2; fail "lpinfo -m does not list inkband.ppd"; }
lpadmin -p inkband -E -v "file://$work/out/device.prn" -m inkband.ppd 2>"$work/lpadmin.err" ||
  { cat "$work/lpadmin.err" >&2; fail "lpadmin"; exit 1; }

# The documents.
"$testdoc" ps "$work/doc.ps"
ps2pdf "$work/doc.ps" "$work/doc.pdf"
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=jpeg -r50 -g400x300 -sOutputFile="$work/photo.jpg" \
  -c '0 1 399 { /x exch def 0 1 299 { /y exch def x 400 div y 300 div 0.5 setrgbcolor x y 1 1 rectfill } for } for showpage'

# submit NAME FILE [lp options...]: prints FILE and waits for the job;
# leaves the stream in out/NAME.prn and the job's id in $job.
submit() {
  local name=$1 file=$2
  shift 2
  local out
  out=$(lp -d inkband "$@" "$file") || { fail "$name: lp refused the job"; return 1; }
  job=$(sed -n 's/^request id is inkband-\([0-9]*\).*/\1/p' <<<"$out")
  local state
  state=$(cupsd_wait_job "$job" 120) || { fail "$name: job $job $state"; log_tail; return 1; }
  cp "$work/out/device.prn" "$work/out/$name.prn"
}

# check NAME SIZE QUALITY [check options...]: the stream of job NAME, whose
# raster pages were SIZE ("width x height" in pixels, a regular expression).
check() {
  local name=$1 size=$2 quality=$3
  shift 3
  if ! "$testdoc" check "$work/out/$name.prn" --quality "$quality" "$@" >"$work/out/$name.txt"; then
    cat "$work/out/$name.txt" >&2
    fail "$name: the stream is not what the document asks for"
  fi
  # The filter saw pages of the paper's printable area (the paper less the
  # PPD's 3 mm margins) at the resolution, printed in the quality asked for.
  grep -q "\[Job $job\] Page 1: .*, $size printed as quality $quality" "$CUPSD_DIR/log/error_log" ||
    { grep "\[Job $job\] Page" "$CUPSD_DIR/log/error_log" >&2; fail "$name: page size or quality"; }
}

submit draft-a4 "$work/doc.ps" -o media=A4 -o Resolution=300dpi -o InkQuality=Draft &&
  check draft-a4 "2408 x 3437" draft --paper a4 --dpi 300
submit normal-letter-2copies "$work/doc.ps" -n 2 -o media=Letter -o Resolution=300dpi \
    -o InkQuality=Normal &&
  check normal-letter-2copies "2479 x 3229" normal --paper letter --dpi 300 --copies 2
submit photo-a4-pdf "$work/doc.pdf" -o media=A4 -o Resolution=300dpi -o InkQuality=Photo &&
  check photo-a4-pdf "2408 x 3437" photo --paper a4 --dpi 300
submit best-letter "$work/doc.ps" -o media=Letter -o Resolution=300dpi -o InkQuality=Best &&
  check best-letter "2479 x 3229" best --paper letter --dpi 300
submit grey-a4 "$work/doc.ps" -o media=A4 -o Resolution=300dpi -o InkQuality=Photo \
    -o ColorModel=Gray &&
  check grey-a4 "2408 x 3437" photo --paper a4 --dpi 300 --grey
submit jpeg-a4 "$work/photo.jpg" -o media=A4 -o Resolution=300dpi -o InkQuality=Photo &&
  check jpeg-a4 "2408 x [0-9]*" photo --paper a4 --dpi 300 --picture

# The IPP print quality, as a desktop dialog or lp asks for it: cupsd turns
# print-quality into the PPD's cupsPrintQuality (through its presets), and
# the filter prints draft, normal and best.
for q in "3 draft" "4 normal" "5 best"; do
  set -- $q
  submit "print-quality-$1" "$work/doc.pdf" -o media=A4 -o Resolution=300dpi -o print-quality="$1" &&
    check "print-quality-$1" "2408 x 3437" "$2" --paper a4 --dpi 300
done

# A custom paper size: 4 x 6 inches less the margins, at 600 dpi.
if submit custom-4x6 "$work/doc.ps" -o PageSize=Custom.4x6in -o Resolution=600dpi \
    -o InkQuality=Normal; then
  "$inkband" check "$work/out/custom-4x6.prn" >/dev/null || fail "custom-4x6: not well formed"
  grep -q "\[Job $job\] Page 1: .*, 2258 x 3458 printed" "$CUPSD_DIR/log/error_log" ||
    fail "custom-4x6: the page is not 4 x 6 inches"
fi

# A job cancelled while the filter prints: many copies at 600 dpi keep it
# busy; it is cancelled once some 100 kB of stream are out.
out=$(lp -d inkband -n 20 -o media=A4 -o Resolution=600dpi -o InkQuality=Best "$work/doc.ps")
job=$(sed -n 's/^request id is inkband-\([0-9]*\).*/\1/p' <<<"$out")
deadline=$(( $(date +%s) + 90 ))
until [ "$(stat -c %s "$work/out/device.prn" 2>/dev/null || echo 0)" -gt 100000 ]; do
  if [ "$(date +%s)" -ge "$deadline" ] || [ "$(cupsd_job_state "$job")" = completed ]; then
    fail "cancel: the job did not get going"
    break
  fi
  sleep 0.1
done
cancel "$job"
state=$(cupsd_wait_job "$job" 60) || true
[ "$state" = canceled ] || fail "cancel: job $job ended $state"
if "$inkband" check "$work/out/device.prn" >"$work/out/cancelled.txt" 2>&1; then
  echo "cancelled job: $(cat "$work/out/cancelled.txt")"
  grep "\[Job $job\] Job cancelled" "$CUPSD_DIR/log/error_log" | sed 's/^.*\] /  filter: /'
else
  cat "$work/out/cancelled.txt" >&2
  fail "cancel: the stream of the cancelled job is not well formed"
fi

cupsd_stop
if [ "$failures" -gt 0 ]; then
  echo "$failures failures; the scheduler's log is $CUPSD_DIR/log/error_log" >&2
  exit 1
fi
echo "scheduler test passed"
