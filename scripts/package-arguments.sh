# The arguments the package scripts share (scripts/package.sh, scripts/package-windows.sh),
# sourced by them with `out` set to their default folder: --test-package (or
# QUORVEL_TEST_PACKAGE=1), --build-dir DIR, --no-setup. Sets test_package (ON or OFF), out
# (absolute), tree (out/tree) and url_arg (the APP_BASE_URL to configure with), and runs
# scripts/setup.sh unless told not to.
setup=1
test_package="${QUORVEL_TEST_PACKAGE:-0}"
while [ $# -gt 0 ]; do
  case "$1" in
    --test-package) test_package=1 ;;
    --build-dir) out="${2:?--build-dir needs a folder}"; shift ;;
    --no-setup) setup=0 ;;
    *) echo "$(basename "$0" .sh): unknown argument $1 (see the head of $0)" >&2; exit 2 ;;
  esac
  shift
done
case "$test_package" in 1|ON|on|true|yes) test_package=ON ;; *) test_package=OFF ;; esac

[ "$setup" = 1 ] && bash scripts/setup.sh
out="$(realpath -m "$out")"
tree="$out/tree"

# An unset APP_BASE_URL goes back to the project's default rather than to whatever an
# earlier run left in the build tree's cache.
if [ -n "${APP_BASE_URL:-}" ]; then url_arg=("-DAPP_BASE_URL=$APP_BASE_URL"); else url_arg=(-UAPP_BASE_URL); fi
