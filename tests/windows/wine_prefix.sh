#!/usr/bin/env bash
# The Wine prefix of the Windows tests (WINEPREFIX, set by CTest): `start` makes or updates it
# and keeps its wine server running for the tests that follow; `stop` ends that server.
#
# With QUORVEL_WINE_DISPLAY_DIR set, the prefix is one whose programs show windows: `start`
# first starts an X display of its own (Xvfb, on the first free number, which it writes to
# DIR/display) and the prefix's desktop lives on it; `stop` ends the display too. Wine's
# desktop takes the display the wine server was started with, so windowed tests and the
# others (no display at all) each have a prefix of their own.
set -euo pipefail
: "${WINEPREFIX:?}" "${WINE:=wine}" "${WINESERVER:=wineserver}"
display_dir="${QUORVEL_WINE_DISPLAY_DIR:-}"
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    if [ -n "$display_dir" ]; then
      command -v Xvfb >/dev/null || { echo "wine_prefix: Xvfb is missing (scripts/setup.sh)" >&2; exit 1; }
      mkdir -p "$display_dir"
      rm -f "$display_dir/display"
      # Outlives this script, with no pipe of CTest's held open.
      setsid Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$display_dir/display" \
        </dev/null >"$display_dir/xvfb.log" 2>&1 &
      echo $! >"$display_dir/xvfb.pid"
      for _ in $(seq 100); do [ -s "$display_dir/display" ] && break; sleep 0.1; done
      [ -s "$display_dir/display" ] || { cat "$display_dir/xvfb.log" >&2; exit 1; }
      export DISPLAY=":$(head -1 "$display_dir/display")"
      # A server of this prefix still running from an earlier run has no display of ours.
      "$WINESERVER" -k 2>/dev/null || true
    fi
    # The server and the services wineboot starts outlive this script: they get no pipe of
    # CTest's to hold open, or CTest would wait for them.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true  # already running: kept
    if ! "$WINE" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
      cat "$WINEPREFIX/wineboot.log" >&2
      exit 1
    fi
    echo "wine prefix ready: $WINEPREFIX${DISPLAY:+ on display $DISPLAY}"
    ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    if [ -n "$display_dir" ] && [ -f "$display_dir/xvfb.pid" ]; then
      kill "$(cat "$display_dir/xvfb.pid")" 2>/dev/null || true
      rm -f "$display_dir/xvfb.pid" "$display_dir/display"
    fi
    ;;
  *) echo "usage: wine_prefix.sh start|stop" >&2; exit 2 ;;
esac
