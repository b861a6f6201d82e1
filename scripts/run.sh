#!/usr/bin/env bash
# Installs what is missing, builds the program pointed at the bundled demo web app, serves
# demo/ on 127.0.0.1:8765 and starts the shell. Closing the window ends it all.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the shell runs on a private Xvfb for
# QUORVEL_RUN_SECONDS seconds (default 15) and a screenshot is written to
# build/dev/screenshot.png.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev --target quorvel

port=8765
if python3 - "$port" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
then
  echo "run: port $port on 127.0.0.1 is already in use; stop whatever serves there and try again." >&2
  exit 1
fi

python3 -m http.server "$port" --bind 127.0.0.1 --directory demo >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ./build/dev/src/quorvel
else
  echo "run: no display here; running on a private X server for ${QUORVEL_RUN_SECONDS:-15} s."
  runtime="$(mktemp -d)"; chmod 0700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1280x860x24" bash -c '
    ./build/dev/src/quorvel & app=$!
    sleep "${QUORVEL_RUN_SECONDS:-15}"
    import -window root build/dev/screenshot.png
    kill "$app"; wait "$app" 2>/dev/null || true'
  rm -rf "$runtime"
  echo "run: screenshot of the window: build/dev/screenshot.png"
fi
