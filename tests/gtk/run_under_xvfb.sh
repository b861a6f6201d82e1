#!/usr/bin/env bash
# Runs a test program on an X server of its own, with a private runtime folder and no
# session bus or accessibility bus, so nothing outlives the run.
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/no-session-bus"
export GTK_A11Y=none
export GSETTINGS_BACKEND=memory
export GSK_RENDERER=cairo
unset DISPLAY WAYLAND_DISPLAY
export GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@"
