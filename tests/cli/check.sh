# Shared by the driver test scripts: `check NAME EXPECTED ACTUAL` prints ok or the
# difference and records a failure in $fail, which each script exits with.
fail=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"; echo "  expected: $2"; echo "  actual:   $3"; fail=1
  else
    echo "ok: $1"
  fi
}
