#!/usr/bin/env bash
# The install test, too slow for every CI run: builds a test package that opens
# http://127.0.0.1:47613/ (scripts/package.sh --test-package), then, in a fresh Debian 12 root
# made by ../shared/tools/fresh-debian.sh (or the script FRESH_DEBIAN names), installs it with
# apt-get, runs the installed program under Xvfb against a page served there, and removes and
# purges it (tests/package/installed_test.sh says what each step checks). Run it as root from
# a clone whose changes are committed: the fresh root gets the committed state.
#   bash scripts/install-test.sh          build the test package, then test it
#   bash scripts/install-test.sh DEB      test a test package built before (same address)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
port=47613
fresh="${FRESH_DEBIAN:-$PWD/../shared/tools/fresh-debian.sh}"
[ -f "$fresh" ] || { echo "install-test: no $fresh; set FRESH_DEBIAN to fresh-debian.sh" >&2; exit 1; }

if [ $# -gt 0 ]; then
  deb="$(realpath "$1")"
else
  APP_BASE_URL="http://127.0.0.1:$port/" bash scripts/package.sh --test-package --build-dir build/install-test
  deb="$(realpath build/install-test/quorvel_*.deb)"
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "install-test: note: uncommitted changes are not in the fresh root, which gets the last commit" >&2
fi
# The port is the host's too: the root shares its network.
if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.5)" 2>/dev/null; then
  echo "install-test: port $port on 127.0.0.1 is in use; stop whatever serves there first" >&2
  exit 1
fi

root="${FRESH_ROOT:-/var/tmp/fresh-root}"
[ -f "$root/.ok" ] || bash "$fresh" create
FRESH_COPY="$deb" bash "$fresh" run "bash tests/package/installed_test.sh /root/$(basename "$deb") $port"
