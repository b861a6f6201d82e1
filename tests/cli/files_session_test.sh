#!/usr/bin/env bash
# Workspace files and the session store through the headless driver, on the real file
# system: round trips, where the session file goes, a full file system and a read-only file.
set -euo pipefail
bin="${QUORVEL_BRIDGE:?set QUORVEL_BRIDGE to the quorvel-bridge binary}"
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"  # some cases run in another folder
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
reply() { # requestId body -> the reply script the driver prints
  printf 'window.__quorvelResolveDesktop({"requestId":"%s","cancelled":false%s});' "$1" "$2"
}

tmp=$(mktemp -d)
mounted=""
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
session=.quorvel/desktop-workspace-session.json

# --- writeFile then readFile returns the text byte for byte ---------------------------------
ws="$tmp/ws"
text='h\u00e9llo \u2713 \ud83d\ude00 \"quoted\" tab\t nul\u0000 end\n'
out=$(printf '%s\n' "{\"action\":\"setWorkspaceRoot\",\"requestId\":\"a\",\"rootPath\":\"$ws\"}" \
  "{\"action\":\"writeFile\",\"requestId\":\"w\",\"path\":\"deep/new/dir/x.txt\",\"content\":\"$text\"}" \
  '{"action":"readFile","requestId":"r","path":"deep/new/dir/x.txt"}' \
  '{"action":"fileExists","requestId":"e","path":"deep/new/dir"}' | HOME="$tmp/home" "$bin")
check "write then read" "$(reply a ',"result":true')
$(reply w ',"result":true')
$(reply r ',"result":"héllo ✓ 😀 \"quoted\" tab\t nul\u0000 end\n"')
$(reply e ',"result":false')" "$out"
check "bytes on disk" "$(printf 'h\303\251llo \342\234\223 \360\237\230\200 "quoted" tab\t nul\000 end\n' | od -An -c)" \
  "$(od -An -c "$ws/deep/new/dir/x.txt")"
check "nothing else written" "deep deep/new deep/new/dir deep/new/dir/x.txt" \
  "$(cd "$ws" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"

# --- where the session file goes ---------------------------------------------------------------
store='{"action":"persistWorkspaceSession","requestId":"p","session":{"z":1,"rootPath":"/r","a":["é"]}}'
stored='{"z":1,"rootPath":"/r","a":["é"]}'
mkdir -p "$tmp/home" "$tmp/profile" "$tmp/cwd"
out=$(printf '%s\n' "$store" | env HOME="$tmp/home" USERPROFILE="$tmp/profile" "$bin")
check "HOME set: reply" "$(reply p ',"result":true')" "$out"
check "HOME set: file" "$stored" "$(cat "$tmp/home/$session")"
check "HOME set: USERPROFILE untouched" "" "$(ls -A "$tmp/profile")"
out=$(printf '%s\n' "$store" | env -u HOME USERPROFILE="$tmp/profile" "$bin")
check "HOME unset, USERPROFILE set" "$stored" "$(cat "$tmp/profile/$session")"
out=$(cd "$tmp/cwd" && printf '%s\n' "$store" | env -u HOME -u USERPROFILE "$bin")
check "both unset: current folder" "$stored" "$(cat "$tmp/cwd/$session")"

# Clearing twice, and nothing read back by a new process.
out=$(printf '%s\n' '{"action":"readWorkspaceSession","requestId":"s"}' '{"action":"getWorkspaceRoot","requestId":"g"}' \
  '{"action":"persistWorkspaceSession","requestId":"c1","session":null}' \
  '{"action":"persistWorkspaceSession","requestId":"c2"}' '{"action":"persistWorkspaceSession","requestId":"n","session":3}' \
  | HOME="$tmp/home" "$bin")
check "fresh start, clear twice, refuse 3" "$(reply s '')
$(reply g '')
$(reply c1 ',"result":true')
$(reply c2 ',"result":true')
$(reply n ',"error":"invalid_session_payload"')" "$out"
check "cleared file is gone" "no" "$([ -e "$tmp/home/$session" ] && echo yes || echo no)"

# --- a full file system keeps the old content -------------------------------------------------
full="$tmp/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k,mode=0755 quorvel-test "$full" 2>/dev/null; then
  mounted="$full"
  printf 'old content' >"$full/doc.txt"
  printf '%s\n' '{"action":"persistWorkspaceSession","requestId":"p","session":{"old":true}}' \
    | HOME="$full" "$bin" >/dev/null
  dd if=/dev/zero of="$full/filler" bs=4096 2>/dev/null || true
  out=$(printf '%s\n' \
    "{\"action\":\"writeFile\",\"requestId\":\"w\",\"path\":\"doc.txt\",\"content\":\"new content\",\"root\":\"$full\"}" \
    '{"action":"persistWorkspaceSession","requestId":"p","session":{"new":true}}' | HOME="$full" "$bin")
  check "full file system: replies" "$(reply w ",\"error\":\"write_failed:28\"")
$(reply p ',"error":"persist_session_failed"')" "$out"
  check "full file system: old file intact" "old content" "$(cat "$full/doc.txt")"
  check "full file system: old session intact" '{"old":true}' "$(cat "$full/$session")"
  check "full file system: no temporary files" ".quorvel .quorvel/desktop-workspace-session.json doc.txt filler" \
    "$(cd "$full" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
  umount "$full"; mounted=""
else
  echo "SKIP: full file system (cannot mount a tmpfs here; needs root with CAP_SYS_ADMIN)"
fi

# --- a read-only file is refused, even though renaming over it would work ------------------------
ro="$tmp/ro"
mkdir -p "$ro/ws"
printf 'keep me' >"$ro/ws/locked.txt"
printf 'free' >"$ro/ws/open.txt"
chmod 0444 "$ro/ws/locked.txt"
chmod 0640 "$ro/ws/open.txt"
runner=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    chown -R 65534:65534 "$ro"
    chmod 0755 "$tmp"
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  else
    echo "SKIP: read-only file (running as root, which ignores permission bits, and setpriv is unavailable)"
    runner=(skip)
  fi
fi
if [ "${runner[0]:-}" != skip ]; then
  out=$(printf '%s\n' \
    "{\"action\":\"writeFile\",\"requestId\":\"l\",\"path\":\"locked.txt\",\"content\":\"lost\",\"root\":\"$ro/ws\"}" \
    "{\"action\":\"writeFile\",\"requestId\":\"o\",\"path\":\"open.txt\",\"content\":\"changed\",\"root\":\"$ro/ws\"}" \
    | env HOME="$ro" "${runner[@]}" "$bin")
  check "read-only file: replies" "$(reply l ',"error":"write_failed:13"')
$(reply o ',"result":true')" "$out"
  check "read-only file: content intact" "keep me" "$(cat "$ro/ws/locked.txt")"
  check "writable file: written, mode kept" "changed 640" "$(cat "$ro/ws/open.txt") $(stat -c %a "$ro/ws/open.txt")"
  check "read-only file: no temporary files" "locked.txt open.txt" "$(ls -A "$ro/ws" | tr '\n' ' ' | sed 's/ $//')"
fi

exit $fail
