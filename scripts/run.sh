#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it on the bundled demo.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev --target quorvel-bridge
echo "--- requests (demo/requests.jsonl) -> replies:"
./build/dev/src/quorvel-bridge --pick-directory "$HOME" < demo/requests.jsonl
