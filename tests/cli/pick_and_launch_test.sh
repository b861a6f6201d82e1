#!/usr/bin/env bash
# pickFiles and openExternalUrl through the headless driver, with real files.
set -euo pipefail
bin="${QUORVEL_BRIDGE:?set QUORVEL_BRIDGE to the quorvel-bridge binary}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
pick='{"action":"pickFiles","requestId":"p","accept":null}'

# A PNG under an upper-case JPG name: the content decides the type; the bytes come back intact.
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x01\xff\xfe' > "$work/photo.JPG"
head -c 3000 /dev/urandom >> "$work/photo.JPG"
echo "$pick" | "$bin" --pick-file "$work/photo.JPG" > "$work/reply"
python3 - "$work/reply" "$work/decoded" <<'PY'
import base64, json, sys
text = open(sys.argv[1]).read().strip()
prefix, suffix = "window.__quorvelResolveDesktop(", ");"
assert text.startswith(prefix) and text.endswith(suffix), text[:80]
reply = json.loads(text[len(prefix):-len(suffix)])
assert list(reply) == ["requestId", "cancelled", "file"], list(reply)
assert list(reply["file"]) == ["name", "mime", "base64"], list(reply["file"])
assert reply["file"]["name"] == "photo.JPG" and reply["file"]["mime"] == "image/png", reply["file"]["mime"]
open(sys.argv[2], "wb").write(base64.b64decode(reply["file"]["base64"], validate=True))
PY
cmp -s "$work/photo.JPG" "$work/decoded" && echo "ok: PNG named photo.JPG" || { echo "FAIL: PNG named photo.JPG"; fail=1; }

head -c 8388608 /dev/zero > "$work/limit.bin"
echo "$pick" | "$bin" --pick-file "$work/limit.bin" > "$work/reply"
want='window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"file":{"name":"limit.bin","mime":"application/octet-stream","base64":"AAAA'
check "8 MiB exactly is sent" "$want" "$(head -c ${#want} "$work/reply")"
# 8388608 bytes are 11184812 Base64 characters, then "}});" and the newline.
check "8 MiB reply length" "$(( ${#want} - 4 + 11184812 + 6 ))" "$(wc -c < "$work/reply")"
head -c 8388609 /dev/zero > "$work/over.bin"
out=$(echo "$pick" | "$bin" --pick-file "$work/over.bin")
check "one byte over 8 MiB" \
  'window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"error":"file_too_large_for_desktop_shell_8mb"});' "$out"

printf '' > "$work/empty.txt"
out=$(printf '%s\n' "$pick" "$pick" "$pick" "$pick" "$pick" | "$bin" --pick-file "$work/empty.txt" \
  --pick-file-cancel --pick-file-fail=5 --pick-file-fail --pick-file "$work/missing.pdf")
check "empty file, cancel and failures" \
  'window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"file":{"name":"empty.txt","mime":"text/plain","base64":""}});
window.__quorvelResolveDesktop({"requestId":"p","cancelled":true});
window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"error":"file_picker_platform_5"});
window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"error":"file_picker_failed"});
window.__quorvelResolveDesktop({"requestId":"p","cancelled":false,"error":"file_picker_failed"});' "$out"

# External URLs: what reaches the launcher (stderr) and the replies.
out=$(printf '%s\n' '{"action":"openExternalUrl","requestId":"1","url":"  https://example.com/a b?q=%2F  "}' \
  '{"action":"openExternalUrl","requestId":"2","url":"example.com"}' \
  '{"action":"openExternalUrl","requestId":"3","url":"mailto:ann@example.com"}' \
  '{"action":"openExternalUrl","requestId":"4","url":"quorvel-nobody:x"}' \
  '{"action":"openExternalUrl","requestId":"5","url":"https://example.com/"}' \
  | "$bin" --launch-result true --launch-result true --launch-result false --launch-result fail 2>"$work/launched")
check "URL replies" \
  'window.__quorvelResolveDesktop({"requestId":"1","cancelled":false,"result":true});
window.__quorvelResolveDesktop({"requestId":"2","cancelled":false,"error":"invalid_url"});
window.__quorvelResolveDesktop({"requestId":"3","cancelled":false,"result":true});
window.__quorvelResolveDesktop({"requestId":"4","cancelled":false,"error":"launch_failed"});
window.__quorvelResolveDesktop({"requestId":"5","cancelled":false,"error":"launch_failed"});' "$out"
check "URLs launched" 'launch https://example.com/a%20b?q=%2F
launch mailto:ann@example.com
launch quorvel-nobody:x
launch https://example.com/' "$(cat "$work/launched")"

exit $fail
