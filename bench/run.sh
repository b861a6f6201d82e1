#!/usr/bin/env bash
# The end-to-end benchmark: the bare WebKitGTK baseline against the real program, A B A B,
# under a private Xvfb with a session bus per run, with and without the page's cross-origin
# isolation headers, then the tables of both columns and their ratio; with --cost-rounds N,
# also what a page costs in Chromium's app mode, the bare window and the program.
#
#   bash bench/run.sh [run_e2e.py options, e.g. --pairs 5 --cpus 0-1, --cost-rounds 3]
#
# Installs what is missing (scripts/setup.sh), builds an optimised program with the
# benchmark-only hooks into build/perf (BUILD_DIR overrides), and runs bench/run_e2e.py.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/perf}"
port="${BENCH_PORT:-47613}"

if [ "$(id -u)" -eq 0 ]; then
  bash "$here/scripts/setup.sh"
  bash "$here/bench/setup.sh"  # Chromium and Python's documentation, for --cost-rounds
fi

# The program's entry address is fixed at build time, so the page's port is too.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BENCH_HOOKS=ON \
  -DAPP_BASE_URL="http://127.0.0.1:$port/index.html" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvel baseline_webview bridge_bench

exec python3 "$here/bench/run_e2e.py" --build "$build" --port "$port" "$@"
