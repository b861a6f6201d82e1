#!/usr/bin/env bash
# Installs what is missing, builds the debug configuration (sanitizers on, warnings are
# errors) and runs every test. The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
