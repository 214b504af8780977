# A private CUPS scheduler for tests. Source this file from a bash script:
#
#   source tests/cups/private-cupsd.sh
#   cupsd_start WORKDIR [extra cupsd.conf lines...]
#   lpadmin -p q -E -v file://$WORKDIR/out.prn -P some.ppd
#   job=$(lp -d q doc.ps | sed -n 's/.* is q-\([0-9]*\) .*/\1/p')
#   cupsd_wait_job "$job" 60
#   cupsd_stop                        # also runs by itself when the script exits
#
# Everything lives under WORKDIR: the configuration (ServerRoot), the spool,
# logs, cache, state and temporary files. The scheduler listens on
# 127.0.0.1 only, on a port the kernel picked as free, and never touches
# /etc/cups or the system's scheduler. ServerBin is WORKDIR/serverbin: links
# to Debian's programs in /usr/lib/cups, and in serverbin/filter every
# Debian filter plus the programs named in CUPSD_EXTRA_FILTERS (paths,
# space-separated). DataDir is WORKDIR/datadir: links to /usr/share/cups,
# plus datadir/drv and datadir/model holding the links named in
# CUPSD_EXTRA_DRV and CUPSD_EXTRA_MODEL (paths of files or directories,
# space-separated), so `lpinfo -m` lists them (a directory's PPDs as
# "DIRNAME/FILE.ppd").
#
# After cupsd_start, CUPS_SERVER is exported (127.0.0.1:PORT) for lp,
# lpadmin, lpstat and cancel, and CUPSD_PORT, CUPSD_DIR and CUPSD_PID are
# set. The error log is $CUPSD_DIR/log/error_log.
#
# Run as root, the scheduler runs filters as the user "lp": the filter
# programs, and the libraries they load, must be readable by it. The
# functions work in scripts that use `set -euo pipefail`.

CUPSD_PID=
CUPSD_DIR=
CUPSD_PORT=

# A TCP port on 127.0.0.1 that nothing listens on now: the kernel's pick
# where Python is there, else a random one that refuses a connection.
cupsd_free_port() {
  if command -v python3 >/dev/null; then
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
    return
  fi
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

# Fills DIR with links to every entry of SOURCE, except the names given.
_cupsd_link_all() {
  local source=$1 dir=$2 entry
  shift 2
  mkdir -p "$dir"
  for entry in "$source"/*; do
    [ -e "$entry" ] || continue
    local name=${entry##*/} skip=
    local s
    for s in "$@"; do [ "$name" = "$s" ] && skip=1; done
    [ -n "$skip" ] || ln -sfn "$entry" "$dir/$name"
  done
}

cupsd_start() {
  local work=$1
  shift
  if [ -z "$work" ]; then
    echo "cupsd_start: no work directory given" >&2
    return 2
  fi
  mkdir -p "$work"
  CUPSD_DIR=$(cd "$work" && pwd)
  local d=$CUPSD_DIR
  rm -rf "$d/etc" "$d/spool" "$d/log" "$d/cache" "$d/state" "$d/serverbin" "$d/datadir"
  mkdir -p "$d/etc/ppd" "$d/etc/ssl" "$d/spool/tmp" "$d/log" "$d/cache" "$d/state"

  # ServerBin: Debian's programs, with our filters beside Debian's.
  _cupsd_link_all /usr/lib/cups "$d/serverbin" filter
  _cupsd_link_all /usr/lib/cups/filter "$d/serverbin/filter"
  local f
  for f in ${CUPSD_EXTRA_FILTERS:-}; do
    # A link, so that a program finds its libraries relative to where it
    # really is. The scheduler checks the owner and mode of the file it
    # points to: root's, and writable by nobody else, when run as root.
    ln -sfn "$(readlink -f "$f")" "$d/serverbin/filter/${f##*/}"
  done
  # DataDir: Debian's data, with our driver files.
  _cupsd_link_all /usr/share/cups "$d/datadir" drv model
  mkdir -p "$d/datadir/drv" "$d/datadir/model"
  _cupsd_link_all /usr/share/cups/drv "$d/datadir/drv"
  for f in ${CUPSD_EXTRA_DRV:-}; do ln -sfn "$(readlink -f "$f")" "$d/datadir/drv/${f##*/}"; done
  for f in ${CUPSD_EXTRA_MODEL:-}; do ln -sfn "$(readlink -f "$f")" "$d/datadir/model/${f##*/}"; done

  CUPSD_PORT=$(cupsd_free_port)
  local user=lp group=lp
  id -u lp >/dev/null 2>&1 || { user=$(id -un); group=$(id -gn); }

  cat > "$d/etc/cups-files.conf" <<CONF
ServerRoot $d/etc
RequestRoot $d/spool
TempDir $d/spool/tmp
CacheDir $d/cache
StateDir $d/state
ServerBin $d/serverbin
DataDir $d/datadir
DocumentRoot $d/datadir
ServerKeychain $d/etc/ssl
AccessLog $d/log/access_log
ErrorLog $d/log/error_log
PageLog $d/log/page_log
Printcap $d/etc/printcap
User $user
Group $group
SystemGroup root $(id -gn)
LogFileGroup $(id -gn)
FileDevice Yes
Sandboxing Relaxed
FatalErrors config
CONF
  # A filter built with the sanitizers runs with the settings the test runs
  # with (which leaks are libcups's own, what stops it).
  local name
  for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [ -z "${!name:-}" ] || printf 'PassEnv %s\n' "$name" >> "$d/etc/cups-files.conf"
  done

  {
    cat <<CONF
LogLevel debug
Listen 127.0.0.1:$CUPSD_PORT
ServerName 127.0.0.1
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
MaxLogSize 0
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow from 127.0.0.1
  </Limit>
</Policy>
CONF
    local line
    for line in "$@"; do printf '%s\n' "$line"; done
  } > "$d/etc/cupsd.conf"

  cupsd -f -c "$d/etc/cupsd.conf" -s "$d/etc/cups-files.conf" \
    >"$d/log/cupsd.out" 2>&1 &
  CUPSD_PID=$!
  trap cupsd_stop EXIT

  export CUPS_SERVER=127.0.0.1:$CUPSD_PORT
  local i
  for i in $(seq 1 100); do
    if ! kill -0 "$CUPSD_PID" 2>/dev/null; then
      echo "cupsd_start: cupsd exited; its messages:" >&2
      cat "$d/log/cupsd.out" "$d/log/error_log" 2>/dev/null | tail -n 30 >&2
      CUPSD_PID=
      return 1
    fi
    if lpstat -r 2>/dev/null | grep -q "is running"; then
      return 0
    fi
    sleep 0.1
  done
  echo "cupsd_start: cupsd does not answer on $CUPS_SERVER" >&2
  cupsd_stop
  return 1
}

cupsd_stop() {
  if [ -n "$CUPSD_PID" ]; then
    kill "$CUPSD_PID" 2>/dev/null || true
    local i
    for i in $(seq 1 50); do
      kill -0 "$CUPSD_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$CUPSD_PID" 2>/dev/null || true
    wait "$CUPSD_PID" 2>/dev/null || true
    CUPSD_PID=
  fi
  return 0
}

# Prints the state of job JOBID: pending, held, processing, stopped,
# canceled, aborted or completed (empty when the scheduler does not know it).
cupsd_job_state() {
  local answer
  answer=$(ipptool -t "ipp://$CUPS_SERVER/jobs/$1" /dev/stdin 2>/dev/null <<'IPP'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state
  DISPLAY job-state
}
IPP
  ) || true
  sed -n 's/^ *job-state ([^)]*) = *//p' <<<"$answer" | head -n 1
}

# Waits until job JOBID (a number) has left the pending, held and processing
# states, at most TIMEOUT seconds (default 60); prints its final state
# (completed, canceled, aborted, stopped, or "timeout") and returns 0 when
# it completed. A job the scheduler stopped (its filter failed, and the
# queue with it) is over too: waiting longer would not restart it.
cupsd_wait_job() {
  local job=$1 timeout=${2:-60} state
  local deadline=$(( $(date +%s) + timeout ))
  while :; do
    state=$(cupsd_job_state "$job")
    case $state in
      completed) echo completed; return 0 ;;
      canceled|aborted|stopped|processing-stopped) echo "$state"; return 1 ;;
    esac
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "timeout (${state:-unknown})"
      return 1
    fi
    sleep 0.2
  done
}
