#!/usr/bin/env bash
# The headless driver end to end: exact output for a known exchange, ordering modes, options.
set -euo pipefail
bin="${QUORVEL_BRIDGE:?set QUORVEL_BRIDGE to the quorvel-bridge binary}"
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

# A relative root would be found from the driver's working folder: refused.
out=$(printf '%s\n' '{"action":"setWorkspaceRoot","requestId":"a","rootPath":"/Work//proj/"}' \
  '{"action":"setWorkspaceRoot","requestId":"r","rootPath":"proj"}' \
  '{"action":"getWorkspaceRoot","requestId":"b"}' | "$bin")
check "set then get root" \
  'window.__quorvelResolveDesktop({"requestId":"a","cancelled":false,"result":true});
window.__quorvelResolveDesktop({"requestId":"r","cancelled":false,"error":"invalid_root_path"});
window.__quorvelResolveDesktop({"requestId":"b","cancelled":false,"result":"/Work//proj/"});' "$out"

# Sequential: the dialog's answer comes before the next line is read.
out=$(printf '%s\n' '{"action":"pickDirectory","requestId":"p"}' '{"action":"getWorkspaceRoot","requestId":"g"}' \
  | "$bin" --pick-directory /chosen)
check "sequential order" \
  'window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"result":"/chosen"});
window.__quorvelResolveDesktop({"requestId":"g","cancelled":false,"result":"/chosen"});' "$out"

# Concurrent: the root is read before the dialog answers.
out=$( { printf '%s\n' '{"action":"pickDirectory","requestId":"p"}'; sleep 0.3; \
         printf '%s\n' '{"action":"getWorkspaceRoot","requestId":"g"}'; } \
  | "$bin" --concurrent --pick-directory-cancel)
check "concurrent delivery order" \
  'window.__quorvelResolveDesktop({"requestId":"p","cancelled":true});
window.__quorvelResolveDesktop({"requestId":"g","cancelled":false});' "$out"

out=$(printf '%s\n' '{"action":"pickDirectory","requestId":"1"}' '{"action":"pickDirectory","requestId":"2"}' \
  '{"action":"pickDirectory","requestId":"3"}' 'garbage' '{"action":"pickDirectory","requestId":"4"}' \
  | "$bin" --pick-directory-fail=5 --pick-directory-fail --pick-directory-cancel)
check "dialog answers in order, then cancelled" \
  'window.__quorvelResolveDesktop({"requestId":"1","cancelled":false,"error":"directory_picker_platform_5"});
window.__quorvelResolveDesktop({"requestId":"2","cancelled":false,"error":"directory_picker_failed"});
window.__quorvelResolveDesktop({"requestId":"3","cancelled":true});
window.__quorvelResolveDesktop({"requestId":"4","cancelled":true});' "$out"

out=$(printf '' | "$bin"); check "empty input" "" "$out"
"$bin" --help | grep -q -- '--pick-directory' && echo "ok: help" || { echo "FAIL: help"; fail=1; }
if "$bin" --bogus </dev/null 2>/dev/null; then echo "FAIL: unknown option accepted"; fail=1; else echo "ok: unknown option refused"; fi

exit $fail
