#!/usr/bin/env bash
# Where the page lands: jobs printed through the driver under a private
# cupsd land within 1 mm of where Ghostscript's own rendering of the same job
# puts them. A second queue of the same scheduler has the same PPD (paper
# sizes, margins, presets) but takes the job as the PDF CUPS lays out for the
# page (fitting, centring, turning), and Ghostscript's bbox device gives the
# box of its ink on the paper; the driver's stream gives the box of its ink
# from the stream's origin, 3 mm from the paper's top and left edges. Pictures
# at natural size and fitted, portrait and landscape, A4 and Letter, and
# PDFs; at 300 dpi to stay quick. With the printer application given, a PDF
# also goes through a driverless queue to it, and its ink must land where the
# driver's does, to within a device pixel.
# Usage: placement_test.sh FILTER PPD TEST_DOCUMENT WORK_DIR [PRINTER_APP]
set -euo pipefail
filter=$(readlink -f "$1")
ppd=$(readlink -f "$2")
testdoc=$(readlink -f "$3")
work=$4
app=${5:+$(readlink -f "$5")}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/private-cupsd.sh"

rm -rf "$work"
mkdir -p "$work/out" "$work/tmp" "$work/home"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The reference queue's PPD: the driver's, taking the laid-out PDF as it is.
sed -e 's|^\*cupsFilter: .*|*cupsFilter: "application/vnd.cups-pdf 0 -"|' \
    -e 's|^\*PCFileName: .*|*PCFileName: "reference.ppd"|' \
    -e 's|^\*NickName: .*|*NickName: "inkband placement reference"|' "$ppd" >"$work/reference.ppd"

CUPSD_EXTRA_FILTERS=$filter cupsd_start "$work/cupsd"
lpadmin -p inkband -E -v "file://$work/out/driver.prn" -P "$ppd" 2>/dev/null
lpadmin -p reference -E -v "file://$work/out/reference.pdf" -P "$work/reference.ppd" 2>/dev/null

# The documents: pictures that are ink to their edges (72 pixels an inch, so
# that natural size is 400 x 300 points), a portrait PDF with a box 100
# points from its left and top edges, and a landscape one.
picture() {
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=jpeg -r72 -g"$1x$2" -sOutputFile="$3" \
    -c "0 1 $(($1 - 1)) { /x exch def 0 1 $(($2 - 1)) { /y exch def
        x $1 div y $2 div 0.5 setrgbcolor x y 1 1 rectfill } for } for showpage"
}
picture 400 300 "$work/wide.jpg"
picture 300 400 "$work/tall.jpg"
pdf() {
  printf '%%!PS\n<< /PageSize [%s %s] >> setpagedevice\n%s setrgbcolor 100 %s 100 100 rectfill showpage\n' \
    "$1" "$2" "$3" "$(($2 - 200))" >"$work/$4.ps"
  ps2pdf "$work/$4.ps" "$work/$4.pdf"
}
pdf 595 842 "0 0 1" portrait
pdf 842 595 "1 0 0" landscape

# run QUEUE FILE [lp options...]: prints FILE and waits for the job.
run() {
  local queue=$1 file=$2 out job state
  shift 2
  out=$(lp -d "$queue" "$@" "$file") || { fail "lp refused $file"; return 1; }
  job=$(sed -n "s/^request id is $queue-\([0-9]*\).*/\1/p" <<<"$out")
  state=$(cupsd_wait_job "$job" 120) || { fail "$queue job $job: $state"; return 1; }
}

# box NAME PAPER_LENGTH FILE [lp options...]: the ink boxes of both queues'
# output, in points from the paper's top-left corner, within 1 mm.
box() {
  local name=$1 length=$2 file=$3
  shift 3
  run reference "$file" -o Resolution=300dpi "$@" || return 0
  run inkband "$file" -o Resolution=300dpi "$@" || return 0
  local want got
  want=$(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox "$work/out/reference.pdf" 2>&1 |
    awk -v h="$length" '/^%%HiResBoundingBox/ { printf "%.2f %.2f %.2f %.2f", $2, h - $5, $4, h - $3 }')
  got=$("$testdoc" inkbox "$work/out/driver.prn" --dpi 300 --depths 2)
  cp "$work/out/driver.prn" "$work/out/$name.prn"
  local verdict
  verdict=$(awk -v want="$want" -v got="$got" 'BEGIN {
      n = split(want, w, " "); split(got, g, " "); worst = 0
      for (i = 1; i <= 4; ++i) { d = (g[i] - w[i]) * 25.4 / 72; if (d < 0) d = -d; if (d > worst) worst = d }
      printf "%s %.2f", (n == 4 && worst <= 1.0) ? "ok" : "WRONG", worst }')
  echo "$name: Ghostscript $want, driver $got (points; worst ${verdict#* } mm)"
  [ "${verdict%% *}" = ok ] || fail "$name lands more than 1 mm from Ghostscript's page"
}

box natural-a4 842 "$work/wide.jpg" -o media=A4 -o natural-scaling=100
box fitted-a4 842 "$work/wide.jpg" -o media=A4
box natural-letter-portrait 792 "$work/tall.jpg" -o media=Letter -o natural-scaling=100
box fitted-letter-portrait 792 "$work/tall.jpg" -o media=Letter
box landscape-letter 792 "$work/wide.jpg" -o media=Letter -o landscape -o natural-scaling=100
box pdf-a4 842 "$work/portrait.pdf" -o media=A4
box pdf-on-letter 792 "$work/portrait.pdf" -o media=Letter
box landscape-pdf-a4 842 "$work/landscape.pdf" -o media=A4

# The printer application: the same PDF through a driverless queue.
if [ -n "$app" ]; then
  # Its local socket in the work directory: the printer is added through it,
  # as the server's own user (an administrator there).
  export TMPDIR=$work/tmp HOME=$work/home INKBAND_PRINTER_APP_SOCKET=$work/app.sock
  port=$(cupsd_free_port)
  mkdir -p "$work/out/app"
  timeout -s TERM 300 "$app" server -o listen-hostname=127.0.0.1 -o server-port="$port" \
    -o spool-directory="$work/tmp" -o state-file="$work/app.state" -o log-file="$work/app.log" \
    -o log-level=info -o server-options=no-tls -o file-directory="$work/out" >"$work/app.out" 2>&1 &
  server=$!
  trap 'cupsd_stop; kill -TERM $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && [ -S "$work/app.sock" ] && break
    sleep 0.1
  done
  # A file device is a directory: one file a job.
  "$app" add -d inkjet -m inkband -v "file://$work/out/app" >/dev/null ||
    fail "the printer application made no printer"
  lpadmin -p app -E -v "ipp://127.0.0.1:$port/ipp/print/inkjet" -m everywhere 2>/dev/null ||
    fail "lpadmin for the printer application's queue"
  for _ in $(seq 1 300); do
    lpoptions -p app -l 2>/dev/null | grep -q '^ColorModel' && break
    sleep 0.1
  done
  run inkband "$work/portrait.pdf" -o media=A4 -o Resolution=300dpi &&
    driver=$("$testdoc" inkbox "$work/out/driver.prn" --dpi 300 --depths 2)
  if run app "$work/portrait.pdf" -o media=A4 -o print-quality=4 -o print-color-mode=color; then
    # cupsd's job ends once the application has the document; the
    # application's own job ends when its stream is all written.
    for _ in $(seq 1 1200); do
      grep -q 'bytes of printer stream' "$work/app.log" && break
      sleep 0.1
    done
    dpi=$(grep -o 'Page 1: [0-9]* x [0-9]* pixels at [0-9]*x' "$work/app.log" | tail -n 1 |
      sed 's/.* at \([0-9]*\)x/\1/')
    got=$("$testdoc" inkbox "$(ls -t "$work"/out/app/* | head -n 1)" --dpi "${dpi:-600}" --depths 2)
    verdict=$(awk -v want="$driver" -v got="$got" -v dpi="${dpi:-600}" 'BEGIN {
        split(want, w, " "); n = split(got, g, " "); worst = 0
        for (i = 1; i <= 4; ++i) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > worst) worst = d }
        printf "%s %.2f", (n == 4 && worst <= 72.0 / 300 + 72.0 / dpi) ? "ok" : "WRONG", worst * 25.4 / 72 }')
    echo "printer application at ${dpi:-?} dpi: driver $driver, application $got (worst ${verdict#* } mm)"
    [ "${verdict%% *}" = ok ] || fail "the printer application's page lands apart from the driver's"
  else
    tail -n 20 "$work/app.log" >&2 || true
  fi
fi

cupsd_stop
if [ "$failures" -gt 0 ]; then
  echo "$failures failures; the scheduler's log is $CUPSD_DIR/log/error_log" >&2
  exit 1
fi
echo "placement test passed"
