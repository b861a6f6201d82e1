#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, 1280x1024) with a private runtime folder, and
# removes both afterwards. Usage: with_xvfb.sh COMMAND [ARGS...]
set -euo pipefail

runtime="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gui-XXXXXX")"
chmod 0700 "$runtime"
trap 'rm -rf "$runtime"' EXIT

export XDG_RUNTIME_DIR="$runtime"
export GSK_RENDERER="${GSK_RENDERER:-cairo}"
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11

xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
