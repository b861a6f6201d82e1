#!/usr/bin/env bash
# The install test, too slow for every CI run: builds a test package that opens
# http://127.0.0.1:PORT/ on a free port (scripts/package.sh --test-package), then, in a fresh Debian 12 root
# made by ../shared/tools/fresh-debian.sh (or the script FRESH_DEBIAN names), installs it with
# apt-get, runs the installed program under Xvfb against a page served there, and removes and
# purges it (tests/package/installed_test.sh says what each step checks). Run it as root from
# a clone whose changes are committed: the fresh root gets the committed state.
#   bash scripts/install-test.sh          build the test package, then test it
#   bash scripts/install-test.sh DEB      test a test package built before by this script
#                                         (the address is read from its description)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fresh="${FRESH_DEBIAN:-$PWD/../shared/tools/fresh-debian.sh}"
[ -f "$fresh" ] || { echo "install-test: no $fresh; set FRESH_DEBIAN to fresh-debian.sh" >&2; exit 1; }

free_port() { python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
if [ $# -gt 0 ]; then
  deb="$(realpath "$1")"
else
  APP_BASE_URL="http://127.0.0.1:$(free_port)/" bash scripts/package.sh --test-package --build-dir build/install-test
  deb="$(realpath build/install-test/quorvel_*.deb)"
fi
# A test package says in its description which address it opens.
port="$(dpkg-deb --field "$deb" Description | sed -n 's|^ *http://127\.0\.0\.1:\([0-9]*\)/$|\1|p')"
[ -n "$port" ] || { echo "install-test: $deb is no test package opening http://127.0.0.1:PORT/" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "install-test: note: uncommitted changes are not in the fresh root, which gets the last commit" >&2
fi
# The port is the host's too: the root shares its network.
if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.5)" 2>/dev/null; then
  echo "install-test: port $port on 127.0.0.1 is in use now; run the test again to build for another" >&2
  exit 1
fi

root="${FRESH_ROOT:-/var/tmp/fresh-root}"
[ -f "$root/.ok" ] || bash "$fresh" create
FRESH_COPY="$deb" bash "$fresh" run "bash tests/package/installed_test.sh /root/$(basename "$deb") $port"
