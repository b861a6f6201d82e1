#!/usr/bin/env bash
# Installs what is missing, builds the debug configuration (sanitizers on, warnings are
# errors) and the Windows one, and runs every test. The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
# The page-side suite once more on its own, so node's summary shows too; CTest runs it as
# one test among the others and prints the final summary.
QUORVEL_BRIDGE="$PWD/build/debug/src/quorvel-bridge" node --test tests/js/
# The Windows build of the bridge, its services and the driver, with its tests under Wine
# (docs/windows.md). When it fails the suite below still runs, and the script fails after it.
# A machine that cannot run x86-64 Windows programs (another processor, no Wine) builds it
# and skips its tests, saying so in one line.
windows=0
wine_skip=""
if [ "$(dpkg --print-architecture)" != amd64 ]; then
  wine_skip="Wine runs x86-64 Windows programs only on amd64, this machine is $(dpkg --print-architecture)"
elif ! command -v wine >/dev/null 2>&1; then
  wine_skip="Wine is not installed (scripts/setup.sh installs it)"
fi
if [ -n "$wine_skip" ]; then
  cmake --preset windows && cmake --build --preset windows || windows=$?
  echo "test: the Windows tests under Wine were skipped: $wine_skip"
else
  cmake --preset windows && cmake --build --preset windows && ctest --preset windows || windows=$?
fi
ctest --preset debug
if [ "$windows" -ne 0 ]; then
  echo "test: the Windows build or its tests failed (exit $windows); see 'ctest --preset windows' above" >&2
  exit "$windows"
fi
