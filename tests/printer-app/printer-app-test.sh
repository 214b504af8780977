#!/bin/bash
# The printer application end to end, on 127.0.0.1 only:
#
#   printer-app-test.sh APP INKBAND WORKDIR
#
# starts APP (inkband-printer-app) with its state file, spool and log under
# WORKDIR, adds two printers whose devices write files, runs CUPS's IPP
# conformance files (ipp-2.0.test, ipp-everywhere.test, print-job.test)
# against it, prints a PWG raster page made by Ghostscript, a JPEG and a PNG
# and checks each stream with INKBAND (check, dump, decode --raw), sends bad
# requests and corrupt documents, cancels a job mid-page, and prints a PDF
# from a private cupsd through a driverless queue (skipped, with a message,
# where cupsd is not installed). The server stops by itself when the script
# ends, and after PRINTER_APP_TIMEOUT seconds (default 600) in any case; it
# must then exit with status 0 (under the sanitizers: no finding, no leak).
#
# PRINTER_APP_QUICK=1 (the sanitizer builds): the conformance files print
# pages of one square inch instead of A4, Letter and 4x6 pages, and their
# document is such a page as PWG raster instead of a JPEG.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 APP INKBAND WORKDIR" >&2
  exit 2
fi
app=$(readlink -f "$1")
inkband=$(readlink -f "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
check="python3 $here/check_stream.py $inkband"

rm -rf "$work"
mkdir -p "$work"/{spool,tmp,home,out,out-photo,out-ipp,docs}
work=$(cd "$work" && pwd)
# PAPPL keeps temporary files under TMPDIR and TLS credentials under HOME,
# and the local socket is INKBAND_PRINTER_APP_SOCKET: all in the work
# directory. Printers are added through the local socket, where the server
# takes its own user (and root) for an administrator.
export TMPDIR=$work/tmp HOME=$work/home INKBAND_PRINTER_APP_SOCKET=$work/app.sock
admin=ipp://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$work/app.sock")
docs=$work/docs
log=$work/app.log
failures=0

# The server's log so far: PAPPL starts a new file past 1 MB and keeps the
# one before as LOG.O.
logged() {
  cat "$log.O" "$log" 2>/dev/null || true
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The file a job named NAME wrote in DIR (under the work directory): every
# job writes its own, PRINTER-ID-NAME.prn.
printed() {
  local found
  found=$(ls "$work/$1" | grep -E "^[A-Za-z0-9_]+-[0-9]+-$2\.prn$" | head -n 1)
  echo "$work/$1/${found:-$2.prn}"
}

# app_job_completed NAME: waits until the application's job whose output is
# named NAME has started (its file appears) and ended (about three minutes
# at most); true if it completed.
app_job_completed() {
  local id=
  for _ in $(seq 1 600); do
    id=$(basename "$(printed out "$1")" | sed -n 's/^[A-Za-z0-9_]*-\([0-9]*\)-.*/\1/p')
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] && ipptool -q -d job="$id" "$inkjet" "$here/wait-job.test"
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
timeout -s TERM "${PRINTER_APP_TIMEOUT:-600}" "$app" server \
  -o listen-hostname=127.0.0.1 -o server-port="$port" \
  -o spool-directory="$work/spool" -o state-file="$work/app.state" \
  -o log-file="$log" -o log-level=debug -o server-options=no-tls -o file-directory="$work" \
  >"$work/server.out" 2>&1 &
server=$!

cleanup() {
  local status=$? server_status=0
  if [ -n "${CUPSD_PID:-}" ] && declare -F cupsd_stop >/dev/null; then cupsd_stop || true; fi
  if kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
  fi
  wait "$server" 2>/dev/null || server_status=$?
  if [ "$server_status" -ne 0 ]; then
    echo "FAIL: the server exited with status $server_status:" >&2
    tail -n 60 "$work/server.out" >&2 || true
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$status" -ne 0 ] && [ -f "$log" ]; then
    echo "--- last lines of $log:" >&2
    grep -v '^D ' "$log" | tail -n 40 >&2 || true
  fi
  exit "$status"
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  # The local socket is made just after the port.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ -S "$work/app.sock" ]; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "the server did not start:" >&2
    cat "$work/server.out" >&2
    exit 1
  fi
  sleep 0.1
done
base=ipp://127.0.0.1:$port
inkjet=$base/ipp/print/inkjet
photo=$base/ipp/print/photo
conformance=$base/ipp/print/conformance

# Nothing listens beyond the loopback address.
if command -v ss >/dev/null; then
  listeners=$(ss -ltnpH 2>/dev/null | grep "pid=$server," | awk '{print $4}' || true)
  for address in $listeners; do
    case $address in
      127.0.0.1:*) ;;
      *) fail "the server listens on $address" ;;
    esac
  done
fi

echo "== the drivers"
"$app" drivers | tee "$work/drivers.txt"
grep -q '^inkband ' "$work/drivers.txt" || fail "no driver 'inkband'"
grep -q '^inkband_photo ' "$work/drivers.txt" || fail "no driver 'inkband_photo'"

echo "== add the printers"
ipptool -t -d printer-name=inkjet -d driver=inkband -d device-uri="file://$work/out" \
  "$admin/ipp/system" "$here/create-printer.test"
ipptool -t -d printer-name=photo -d driver=inkband_photo -d device-uri="file://$work/out-photo" \
  "$admin/ipp/system" "$here/create-printer.test"
# The conformance files queue jobs without waiting for them: a printer of
# their own, whose device stays open (one output file) while jobs queue.
ipptool -t -d printer-name=conformance -d driver=inkband -d device-uri="file://$work/out-ipp" \
  "$admin/ipp/system" "$here/create-printer.test"

echo "== documents"
# A picture 1:2 upright: the left half black, the right half yellow.
cat >"$docs/picture.ps" <<'EOF'
%!PS
0 0 0 setrgbcolor 0 0 50 200 rectfill
1 1 0 setrgbcolor 50 0 50 200 rectfill
showpage
EOF
gs_picture() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE="$1" -r72 -dDEVICEWIDTHPOINTS=100 \
    -dDEVICEHEIGHTPOINTS=200 -dFIXEDMEDIA -o "$2" "$docs/picture.ps"
}
gs_picture jpeg "$docs/picture.jpg"
gs_picture png16m "$docs/picture.png"
# A PWG raster A4 page at 300 dpi, sRGB: the left half of the page black, the
# right half yellow.
cat >"$docs/page.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
0 0 0 setrgbcolor 0 0 297.5 842 rectfill
1 1 0 setrgbcolor 297.5 0 297.5 842 rectfill
showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r300 -dcupsColorSpace=19 \
  -dcupsBitsPerColor=8 -o "$docs/page.pwg" "$docs/page.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$docs/page.pdf" "$docs/page.ps" >/dev/null

# Corrupt documents: a PNG cut short, a JPEG of noise after its first
# marker, a PWG raster whose page header is nonsense. (A PWG raster cut short
# is not among them: PAPPL streams raster and waits a minute for the rest,
# then prints the page with its missing lines blank.)
head -c 300 "$docs/picture.png" >"$docs/short.png"
{ printf '\xff\xd8\xff\xe0'; head -c 4000 /dev/urandom; } >"$docs/noise.jpg"
{ printf 'RaS2'; head -c 1796 /dev/zero; head -c 4000 /dev/urandom; } >"$docs/bad-header.pwg"

# print-and-wait NAME PRINTER FILE TYPE QUALITY COLOUR RESOLUTION SCALING COPIES STATE
print_and_wait() {
  ipptool -t -d job-name="$1" -d filetype="$4" -d quality="$5" -d color-mode="$6" \
    -d resolution="$7" -d scaling="$8" -d copies="$9" -d expect-state="${10}" \
    -f "$3" "$2" "$here/print-and-wait.test" || fail "job $1"
}

echo "== the three formats, and what the streams hold"
# Draft: C M Y K at 1 bit. Ghostscript's page fills the paper, margins too.
print_and_wait pwg "$inkjet" "$docs/page.pwg" image/pwg-raster 3 color 300dpi auto 1 9
$check "$(printed out pwg)" --pages 1 --planes 4 --depth 1 --width 2480 \
  --ink K:0.05-0.45:0.9 --no-ink K:0.55-0.95 --ink Y:0.55-0.95:0.9 --no-ink Y:0.05-0.45 \
  --no-ink C:0.55-0.95 || fail "pwg stream"
# Normal: C M Y K at 2 bits; the picture fitted to the printable area
# (2410 x 3389 pixels from 35,59) is 1694 pixels wide, centred.
print_and_wait jpeg "$inkjet" "$docs/picture.jpg" image/jpeg 4 color 300dpi fit 1 9
$check "$(printed out jpeg)" --pages 1 --planes 4 --depth 2 --width 2480 \
  --ink K:0.2-0.45:0.9 --no-ink K:0.55-0.8:0.01 --ink Y:0.55-0.8:0.9 --no-ink Y:0.2-0.45:0.01 \
  --no-ink C:0.55-0.8:0.01 --no-ink K:0-0.12 --no-ink K:0.88-1 || fail "jpeg stream"
# High on the ink-jet model: six inks at 2 bits; two copies.
print_and_wait png "$inkjet" "$docs/picture.png" image/png 5 color 300dpi fit 2 9
$check "$(printed out png)" --pages 2 --planes 6 --depth 2 --width 2480 \
  --ink K:0.2-0.45:0.9 --no-ink K:0.55-0.8 --ink Y:0.55-0.8:0.9 --no-ink Y:0.2-0.45 \
  --no-ink C:0.55-0.8 --no-ink lc:0.55-0.8 || fail "png stream"
# Monochrome: black ink alone.
print_and_wait mono "$inkjet" "$docs/picture.png" image/png 4 monochrome 300dpi fit 1 9
$check "$(printed out mono)" --pages 1 --planes 4 --depth 2 --width 2480 \
  --ink K:0.2-0.45:0.9 --blank C --blank M --blank Y || fail "monochrome stream"
# High on the photo model: six inks at 4,4,2,2,4,4 bits, 600 dpi (300 in
# quick mode).
best_dpi=600
[ "${PRINTER_APP_QUICK:-0}" = 1 ] && best_dpi=300
print_and_wait best "$photo" "$docs/picture.png" image/png 5 color ${best_dpi}dpi fit 1 9
$check "$(printed out-photo best)" --pages 1 --planes 6 --depth 4,4,2,2,4,4 \
  --width $((best_dpi * 2480 / 300)) \
  --ink K:0.2-0.45:0.9 --ink Y:0.55-0.8:0.9 --no-ink C:0.55-0.8 || fail "best stream"

echo "== a printer stream prints as it is; a damaged one does not"
print_and_wait raw "$inkjet" "$(printed out pwg)" application/vnd.inkband 4 color 300dpi auto 1 9
cmp "$(printed out pwg)" "$(printed out raw)" || fail "the stream printed as it is changed"
head -c 5000 "$(printed out jpeg)" >"$docs/cut.prn"
print_and_wait raw-cut "$inkjet" "$docs/cut.prn" application/vnd.inkband 4 color 300dpi auto 1 8
[ ! -s "$(printed out raw-cut)" ] || fail "a damaged stream reached the printer"

echo "== IPP conformance"
# The conformance files name sample documents that Debian does not ship:
# run them from a copy beside Ghostscript-made samples. Samples of raster
# types and resolutions the printer does not take are never sent (their
# tests are skipped) but must exist.
suites=$work/ipptool
mkdir -p "$suites"
cp /usr/share/cups/ipptool/*.test "$suites/"
sample_page() {  # OUT WIDTH_PT HEIGHT_PT DPI COLOURSPACE
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pwgraster -r"$4" -dcupsColorSpace="$5" \
    -dcupsBitsPerColor=8 -dDEVICEWIDTHPOINTS="$2" -dDEVICEHEIGHTPOINTS="$3" -dFIXEDMEDIA \
    -o "$1" -c '0 0 1 setrgbcolor 72 72 144 144 rectfill 0 setgray 200 300 100 100 rectfill showpage'
}
for file in $(grep -ho 'pwg-raster-samples-[^ ]*\.pwg' "$suites"/ipp-everywhere.test | sort -u); do
  mkdir -p "$suites/${file%/*}"
  name=${file##*/}
  case $name in
    *-srgb-8-300dpi.pwg|*-sgray-8-300dpi.pwg|*-srgb-8-600dpi.pwg|*-sgray-8-600dpi.pwg) ;;
    *) : >"$suites/$file"; continue ;;
  esac
  dpi=${name##*-}; dpi=${dpi%dpi.pwg}
  case $name in *-srgb-8-*) space=19 ;; *) space=18 ;; esac
  case ${PRINTER_APP_QUICK:-0}:$name in
    1:*) size="72 72" ;;
    *4x6*) size="288 432" ;;
    *letter*) size="612 792" ;;
    *) size="595 842" ;;
  esac
  # shellcheck disable=SC2086
  sample_page "$suites/$file" $size "$dpi" "$space"
done
cp "$docs/picture.jpg" "$suites/color.jpg"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeggray -r72 -dDEVICEWIDTHPOINTS=100 \
  -dDEVICEHEIGHTPOINTS=200 -dFIXEDMEDIA -o "$suites/gray.jpg" "$docs/picture.ps"
for size in a4 letter; do
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=$size -o "$suites/document-$size.pdf" \
    -c '0 setgray 100 100 200 200 rectfill showpage' >/dev/null
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sPAPERSIZE=$size -o "$suites/document-$size.ps" \
    -c '0 setgray 100 100 200 200 rectfill showpage' >/dev/null
done
# ipp-2.0.test includes ipp-1.1.test; both print $filename.
document=$docs/picture.jpg
if [ "${PRINTER_APP_QUICK:-0}" = 1 ]; then
  document=$docs/square.pwg
  sample_page "$document" 72 72 300 19
fi
for suite in ipp-2.0.test ipp-everywhere.test print-job.test; do
  ipptool -tI -T 60 -f "$document" "$conformance" "$suites/$suite" >"$work/$suite.out" 2>&1 || true
  grep -E '^(Summary|Score)|\[FAIL\]|^ipptool:' "$work/$suite.out" || true
  # What the framework cannot pass is expected to fail, exactly so.
  failed=$(grep '\[FAIL\]' "$work/$suite.out" | sed 's/ *\[FAIL\]$//; s/^ *//' | sort || true)
  expected=$(grep -v '^#' "$here/expected-failures.txt" | grep "^$suite: " | sed "s/^$suite: //" |
    sort || true)
  if [ "$failed" != "$expected" ]; then
    fail "$suite: the failed tests are not the expected ones (output in $work/$suite.out)"
    diff <(echo "$expected") <(echo "$failed") >&2 || true
  fi
  if grep -q '^ipptool:' "$work/$suite.out"; then
    fail "$suite: ipptool stopped on an error"
  fi
  if ! grep -q '\[PASS\]' "$work/$suite.out"; then fail "$suite: no test passed"; fi
done

echo "== bad requests"
ipptool -t -d missing-uri="$base/ipp/print/no-such-printer" -f "$docs/picture.png" \
  "$inkjet" "$here/bad-requests.test" || fail "bad requests"

echo "== corrupt documents fail their job, and the printer goes on"
print_and_wait short-png "$inkjet" "$docs/short.png" image/png 4 color 300dpi fit 1 8
print_and_wait noise-jpeg "$inkjet" "$docs/noise.jpg" image/jpeg 4 color 300dpi fit 1 8
print_and_wait bad-header "$inkjet" "$docs/bad-header.pwg" image/pwg-raster 4 color 300dpi auto 1 8
# PAPPL 1.3 takes a job in any document-format and aborts it when it comes to
# print it: the job must end aborted.
# (A document it can type by its contents, PAPPL prints.)
head -c 3000 /dev/urandom >"$docs/noise.bin"
print_and_wait bad-format "$inkjet" "$docs/noise.bin" application/x-not-a-format 4 color 300dpi fit 1 8
print_and_wait after "$inkjet" "$docs/picture.png" image/png 3 color 300dpi fit 1 9
$check "$(printed out after)" --pages 1 --planes 4 --depth 1 --width 2480 \
  --ink K:0.2-0.45:0.9 || fail "the job after the corrupt ones"

echo "== a job cancelled mid-page leaves a well-formed stream"
cancelled_job=$(ipptool -t -f "$docs/picture.png" -d filetype=image/png -d start=1 "$inkjet" \
  "$here/cancel-mid-page.test" | sed -n 's/^ *job-id (integer) = //p' | head -n 1)
if [ -n "$cancelled_job" ]; then
  # The page has started when its line is in the log (a busy machine may
  # take seconds to decode and scale the picture first).
  for _ in $(seq 1 600); do
    logged | grep -q "\[Job $cancelled_job\] Page 1: " && break
    sleep 0.1
  done
  sleep 0.3
  ipptool -t -d job="$cancelled_job" -d cancel=1 "$inkjet" "$here/cancel-mid-page.test" ||
    fail "cancel"
else
  fail "cancel: the large job did not start"
fi
if logged | grep -q 'Page 1 ended after [0-9]* of [0-9]* lines (job canceled)'; then
  logged | grep -o 'Page 1 ended after [0-9]* of [0-9]* lines (job canceled)'
  "$inkband" check "$(printed out cancelled)" || fail "the stream of the cancelled job"
  pages=$("$inkband" dump --json "$(printed out cancelled)" |
    python3 -c 'import json,sys; print(len(json.load(sys.stdin)["pages"]))')
  [ "$pages" -le 1 ] || fail "the cancelled job has $pages pages"
else
  fail "the job was not cancelled in the middle of its page"
fi

echo "== the web interface"
python3 - "$base" <<'EOF' || fail "web interface"
import sys, urllib.request
for path in ("/", "/inkjet"):
    with urllib.request.urlopen(sys.argv[1].replace("ipp:", "http:") + path, timeout=10) as r:
        page = r.read().decode("utf-8", "replace")
        if r.status != 200 or "inkjet" not in page:
            sys.exit("%s: status %d, printer not named" % (path, r.status))
print("web interface: / and /inkjet answer")
EOF

echo "== a PDF through a private cupsd and a driverless queue"
if [ -f "$here/../cups/private-cupsd.sh" ] && [ -x /usr/sbin/cupsd ]; then
  # shellcheck source=../cups/private-cupsd.sh
  source "$here/../cups/private-cupsd.sh"
  cupsd_start "$work/cupsd"
  # cupsd_start sets its own exit trap: this script's cleanup stops cupsd too.
  trap cleanup EXIT
  lpadmin -p q -E -v "$inkjet" -m everywhere
  # The scheduler makes the queue's PPD from the printer's attributes after
  # lpadmin returns; a job queued before that is sent raw (the PDF as it is).
  for _ in $(seq 1 300); do
    if lpoptions -p q -l 2>/dev/null | grep -q '^ColorModel'; then break; fi
    sleep 0.1
  done
  lpoptions -p q -l 2>/dev/null | grep -q '^ColorModel' || fail "cupsd made no PPD for the driverless queue"
  # Colour asked for: CUPS's draft preset of an IPP Everywhere queue is grey.
  job=$(lp -d q -t cups-pdf -o print-quality=3 -o print-color-mode=color "$docs/page.pdf" |
    sed -n 's/.* is q-\([0-9]*\) .*/\1/p')
  # The queue's job can complete before the application's has printed: the
  # application reports its job held for a moment after the document has
  # come, and CUPS's ipp backend, seeing it held, stopped watching it (seen
  # under AddressSanitizer). So the application's own job is waited for too.
  # CUPS renders the raster itself, at a resolution of its choosing: the
  # width comes from the application's log.
  if cupsd_wait_job "$job" 120 && app_job_completed cups-pdf; then
    width=$(grep -o '\] Page 1: [0-9]* x [0-9]* pixels' "$log" | tail -n 1 | awk '{print $4}')
    $check "$(printed out cups-pdf)" --pages 1 --planes 4 --depth 1 --width "$width" \
      --ink K:0.1-0.45:0.9 --ink Y:0.55-0.9:0.9 --no-ink Y:0.1-0.45 || fail "the PDF printed through cupsd"
  else
    fail "the cupsd job $job, or the application's job it sent, did not complete"
    tail -n 30 "$CUPSD_DIR/log/error_log" >&2 || true
  fi
  cupsd_stop
else
  echo "SKIP: no private cupsd harness or no cupsd"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "printer application: all checks passed"
