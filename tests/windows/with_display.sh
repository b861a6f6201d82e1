#!/usr/bin/env bash
# Runs a command on the X display of the windowed tests' Wine prefix (wine_prefix.sh, whose
# fixture writes its number to QUORVEL_WINE_DISPLAY_DIR/display), where Wine shows the
# windows of the programs it runs.
set -euo pipefail
: "${QUORVEL_WINE_DISPLAY_DIR:?}"
[ -s "$QUORVEL_WINE_DISPLAY_DIR/display" ] ||
  { echo "with_display: no display in $QUORVEL_WINE_DISPLAY_DIR (the wine_display fixture)" >&2; exit 1; }
DISPLAY=":$(head -1 "$QUORVEL_WINE_DISPLAY_DIR/display")" exec "$@"
