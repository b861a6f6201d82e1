#!/usr/bin/env bash
# Builds a test package (placeholder entry address) with scripts/package.sh in DIR and checks
# it with package_check.py: lintian, desktop-file-validate, appstreamcli, the file list and the
# dependencies. Usage: package_lint_test.sh DIR
set -euo pipefail
dir="$1"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkdir -p "$dir"
log="$dir/package.log"
if ! env -u APP_BASE_URL -u QUORVEL_TEST_PACKAGE \
     bash "$repo/scripts/package.sh" --test-package --no-setup --build-dir "$dir" >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "building the test package failed; the whole log: $log" >&2
  exit 1
fi
tail -n 1 "$log"
python3 "$repo/tests/package/package_check.py" "$dir"/quorvel_*.deb
