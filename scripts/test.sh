#!/usr/bin/env bash
# Installs what is missing, builds the debug configuration (sanitizers on, warnings are
# errors) and runs every test. The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
# The page-side suite once more on its own, so node's summary shows too; CTest runs it as
# one test among the others and prints the final summary.
QUORVEL_BRIDGE="$PWD/build/debug/src/quorvel-bridge" node --test tests/js/
ctest --preset debug
