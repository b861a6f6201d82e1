#!/usr/bin/env bash
# The install test, too slow for every CI run: builds a test package that opens
# http://127.0.0.1:PORT/ on a free port (scripts/package.sh --test-package), then, in a fresh Debian
# root of the release the package is for, made by ../shared/tools/fresh-debian.sh (or the script
# FRESH_DEBIAN names), installs it with apt-get, runs the installed program under Xvfb against a page
# served there, and removes and purges it (tests/package/installed_test.sh says what each step
# checks). Run it as root from a clone whose changes are committed: the fresh roots get the
# committed state.
#   bash scripts/install-test.sh          build the test package for this machine's release, then test it
#   SUITE=trixie bash scripts/install-test.sh   the same for Debian 13 (SUITE=bookworm: Debian 12); for a
#                                         release other than this machine's the package is built in a
#                                         fresh root of that release first
#   bash scripts/install-test.sh DEB      test a test package built before by this script, on the release
#                                         its version names (~deb12u1: Debian 12, ~deb13u1: Debian 13)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fresh="${FRESH_DEBIAN:-$PWD/../shared/tools/fresh-debian.sh}"
[ -f "$fresh" ] || { echo "install-test: no $fresh; set FRESH_DEBIAN to fresh-debian.sh" >&2; exit 1; }

codename_of() {  # the Debian release of a package version's ~debNNu1
  case "$1" in
    *~deb12u*) echo bookworm ;;
    *~deb13u*) echo trixie ;;
    *) echo "install-test: the version $1 names no Debian release this test knows (~deb12u1, ~deb13u1)" >&2; exit 1 ;;
  esac
}
# Where fresh-debian.sh keeps the root of a release, and the copy it runs in.
root_of() { if [ "$1" = bookworm ]; then echo "${FRESH_ROOT:-/var/tmp/fresh-root}"; else echo "${FRESH_ROOT:-/var/tmp/fresh-root-$1}"; fi; }
fresh_run() {  # SUITE, then fresh-debian.sh's arguments; makes the root first where there is none
  local suite="$1"; shift
  [ -f "$(root_of "$suite")/.ok" ] || SUITE="$suite" bash "$fresh" create
  SUITE="$suite" bash "$fresh" "$@"
}
here="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
free_port() { python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "install-test: note: uncommitted changes are not in the fresh root, which gets the last commit" >&2
fi

if [ $# -gt 0 ]; then
  deb="$(realpath "$1")"
  suite="$(codename_of "$(dpkg-deb --field "$deb" Version)")"
else
  suite="${SUITE:-$here}"
  url="http://127.0.0.1:$(free_port)/"
  if [ "$suite" = "$here" ]; then
    APP_BASE_URL="$url" bash scripts/package.sh --test-package --build-dir build/install-test
    deb="$(realpath build/install-test/quorvel_*.deb)"
  else
    # Built where that release's compilers and libraries are: a fresh root of it.
    echo "install-test: building the package in a fresh $suite root"
    fresh_run "$suite" run "QUORVEL_JOBS=${QUORVEL_JOBS:-2} APP_BASE_URL=$url bash scripts/package.sh --test-package --build-dir build/install-test"
    mkdir -p "build/install-test-$suite"
    rm -f "build/install-test-$suite"/quorvel_*.deb
    cp "$(root_of "$suite")"-run/root/project/build/install-test/quorvel_*.deb "build/install-test-$suite/"
    deb="$(realpath "build/install-test-$suite"/quorvel_*.deb)"
  fi
fi
# A test package says in its description which address it opens.
port="$(dpkg-deb --field "$deb" Description | sed -n 's|^ *http://127\.0\.0\.1:\([0-9]*\)/$|\1|p')"
[ -n "$port" ] || { echo "install-test: $deb is no test package opening http://127.0.0.1:PORT/" >&2; exit 1; }
# The port is the host's too: the root shares its network.
if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.5)" 2>/dev/null; then
  echo "install-test: port $port on 127.0.0.1 is in use now; run the test again to build for another" >&2
  exit 1
fi

echo "install-test: $(basename "$deb") in a fresh $suite root"
FRESH_COPY="$deb" fresh_run "$suite" run "bash tests/package/installed_test.sh /root/$(basename "$deb") $port"
