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

exec "$WINE" "$@"
