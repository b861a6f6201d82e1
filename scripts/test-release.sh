#!/usr/bin/env bash
# The test command and the quick start on a Debian release other than this machine's (CI runs
# the suite on the machine's own): each in a fresh root of that release, made and run by
# ../shared/tools/fresh-debian.sh (or the script FRESH_DEBIAN names). Run it before closing any
# change to set-up, build flags, sanitizers or tests. As root, from a clone whose changes are
# committed: the fresh root gets the committed state.
#   bash scripts/test-release.sh                   the other release (Debian 13 from 12, 12 from 13)
#   bash scripts/test-release.sh trixie bookworm   these releases, one after the other
#   QUORVEL_RELEASE_COMMAND='bash scripts/test.sh' ...   another command instead
# The set-up (which downloads) runs with this machine's network; the tests then run in a network
# of their own, so that their X servers, buses and ports are apart from this machine's. The build
# takes CMAKE_BUILD_PARALLEL_LEVEL jobs (default 6: the machine may be shared). The last lines say
# which release passed.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fresh="${FRESH_DEBIAN:-$PWD/../shared/tools/fresh-debian.sh}"
[ -f "$fresh" ] || { echo "test-release: no $fresh; set FRESH_DEBIAN to fresh-debian.sh" >&2; exit 1; }
here="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ $# -eq 0 ]; then
  case "$here" in bookworm) set -- trixie ;; *) set -- bookworm ;; esac
fi
# Both run, whatever the first gives; the run fails when either does.
both='bash scripts/test.sh; t=$?; bash scripts/run.sh; r=$?; echo "test-release: test.sh exit $t, run.sh exit $r"; [ $t = 0 ] && [ $r = 0 ]'
command="${QUORVEL_RELEASE_COMMAND:-$both}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-6}"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "test-release: note: uncommitted changes are not in the fresh root, which gets the last commit" >&2
fi
root_of() { if [ "$1" = bookworm ]; then echo "${FRESH_ROOT:-/var/tmp/fresh-root}"; else echo "${FRESH_ROOT:-/var/tmp/fresh-root-$1}"; fi; }

summary=()
status=0
for suite in "$@"; do
  case "$suite" in bookworm | trixie) ;; *) echo "test-release: $suite is not bookworm or trixie" >&2; exit 2 ;; esac
  [ -f "$(root_of "$suite")/.ok" ] || SUITE="$suite" bash "$fresh" create || exit 1
  echo "test-release: $(git log --oneline -1) in a fresh $suite root"
  rc=0
  SUITE="$suite" FRESH_NET=private FRESH_FIRST='bash scripts/setup.sh' \
    bash "$fresh" run "export CMAKE_BUILD_PARALLEL_LEVEL=$jobs; $command" || rc=$?
  if [ "$rc" = 0 ]; then summary+=("test-release: $suite: passed"); else summary+=("test-release: $suite: FAILED (exit $rc)"); status=1; fi
done
printf '%s\n' "${summary[@]}"
exit "$status"
