#!/usr/bin/env bash
# The Wine prefix of the Windows tests (WINEPREFIX, set by CTest): `start` makes or updates it
# and keeps its wine server running for the tests that follow; `stop` ends that server.
set -euo pipefail
: "${WINEPREFIX:?}" "${WINE:=wine}" "${WINESERVER:=wineserver}"
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # The server and the services wineboot starts outlive this script: they get no pipe of
    # CTest's to hold open, or CTest would wait for them.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # already running: kept
    if ! "$WINE" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
      cat "$WINEPREFIX/wineboot.log" >&2
      exit 1
    fi
    echo "wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    ;;
  *) echo "usage: wine_prefix.sh start|stop" >&2; exit 2 ;;
esac
