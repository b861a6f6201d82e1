#!/usr/bin/env bash
# Checks the C++ code against the project's style: the layout clang-format gives it
# (.clang-format) and clang-tidy's bug-prone and performance checks (.clang-tidy).
#
#   bash scripts/check-style.sh [BUILD_DIR]         check; BUILD_DIR holds the build's
#                                                   compile_commands.json (default build/debug)
#   bash scripts/check-style.sh --fix [BUILD_DIR]   reformat in place and apply tidy's own fixes
#
# The build must have run first: tidy reads generated headers too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fix=0
if [ "${1:-}" = --fix ]; then fix=1; shift; fi
build="${1:-build/debug}"
fix_hint="bash scripts/check-style.sh --fix $build"

mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
status=0
if [ "$fix" = 1 ]; then
  clang-format -i "${files[@]}"
elif ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "style: the layout above differs from .clang-format; '$fix_hint' reformats it." >&2
  status=1
fi

# Only the sources this build compiles: the database has their exact flags.
if [ ! -f "$build/compile_commands.json" ]; then
  echo "style: no $build/compile_commands.json; configure with a preset first." >&2
  exit 1
fi
mapfile -t units < <(python3 - "$build/compile_commands.json" "${files[@]}" <<'PY'
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for f in sys.argv[2:]:
    if f.endswith(".cpp") and os.path.realpath(f) in known:
        print(f)
PY
)
tidy_args=(-p "$build" --quiet)
[ "$fix" = 1 ] && tidy_args+=(--fix)
# Newer clang-tidy (Debian 13's) says "[1/4] Processing file ..." for each file it is given.
if ! printf '%s\0' "${units[@]}" | xargs -0 -P "$(nproc)" -n 4 clang-tidy "${tidy_args[@]}" \
       2> >(grep -v -E '^[0-9]+ warnings? (generated|treated as errors)\.$' >&2) |
     { grep -v -E '^\[[0-9]+/[0-9]+\] Processing file ' || true; }; then
  echo "style: clang-tidy found the problems above; fix them by hand (some take '$fix_hint')," >&2
  echo "       or mark a deliberate exception with a NOLINT comment that says why." >&2
  status=1
fi
[ "$status" = 0 ] && echo "style: ${#files[@]} files formatted, ${#units[@]} translation units tidy."
exit "$status"
