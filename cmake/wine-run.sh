#!/bin/sh
# Runs a Windows console program under Wine, quietly and without a display.
#
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#
# PREFIX is the Wine prefix to use; it is created on first use, which takes
# some seconds (several callers may race for that, so creation is serialised
# with a lock file beside it).
# Wine's own diagnostics are off (WINEDEBUG=-all) so that only the program's
# output is seen; the program's exit status is passed on.
#
# Now and then (about once in ten thousand starts, with several side by
# side) Wine gives up before the program starts: exit status 1 within a few
# milliseconds and not a byte of output. A run that fails without any output
# is therefore tried again, up to three times in all; a program that fails
# and says anything is reported at once. The program's output is passed on
# when it ends.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installers, and no windows: console programs only.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

WINE=${WINE:-wine}

ready="$WINEPREFIX/.ready"
if [ ! -f "$ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$ready" ]; then
            # Wait until the new prefix has settled (its wineserver ends):
            # a program started while it is still being set up waits for it.
            { wineboot -i && wineserver -w && touch "$ready"; } >/dev/null 2>&1 || {
                echo "wine-run.sh: could not create the Wine prefix $WINEPREFIX" >&2
                exit 1
            }
        fi
    ) 9>"$WINEPREFIX.lock" || exit 1
fi

out=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$out"' EXIT

attempt=1
while :; do
    status=0
    "$WINE" "$@" >"$out/stdout" 2>"$out/stderr" || status=$?
    if [ "$status" -eq 0 ] || [ -s "$out/stdout" ] || [ -s "$out/stderr" ] || [ "$attempt" -ge 3 ]; then
        break
    fi
    attempt=$((attempt + 1))
done
cat "$out/stdout"
cat "$out/stderr" >&2
exit "$status"
