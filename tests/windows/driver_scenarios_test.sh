#!/usr/bin/env bash
# The headless driver under Wine: a scenario of requests on the real file system, through
# Windows paths (Wine's Z: drive is the Linux root). Every request is answered exactly once;
# names Windows reads as something else than a plain file under the root are refused; and
# nothing is written outside the workspace but the session file in the user's profile.
set -euo pipefail
exe="${1:?usage: driver_scenarios_test.sh quorvel-bridge.exe}"
wine="${WINE:-wine}"
source "$(dirname "${BASH_SOURCE[0]}")/../cli/check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }  # a Linux path as Windows names it under Wine
json() {  # a JSON string of text without control characters
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}
ws="$tmp/ws"
mkdir -p "$ws" "$tmp/pick"
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR' >"$tmp/pick/Pic ünï.PNG"
wsw=$(json "$(win "$ws")")

# Where Wine keeps this user's profile: the session file goes there (USERPROFILE; Wine sets
# no HOME).
profile=$("$wine" cmd /c echo %USERPROFILE% </dev/null 2>/dev/null | tr -d '\r')
profile_unix=$(realpath -m "$("${WINEPATH:-winepath}" -u "$profile" 2>/dev/null)")
session="$profile_unix/.quorvel/desktop-workspace-session.json"
rm -f "$session"
touch "$tmp/before"
sleep 1

requests=()
add() { requests+=("$1"); }
add "{\"action\":\"setWorkspaceRoot\",\"requestId\":\"root\",\"rootPath\":$wsw}"
add '{"action":"writeFile","requestId":"w1","path":"notes/A.md","content":"one"}'
add '{"action":"readFile","requestId":"r1","path":"NOTES\\a.MD"}'
add '{"action":"writeFile","requestId":"w2","path":"Notes/a.md","content":"two"}'
add '{"action":"readFile","requestId":"r2","path":"notes/A.md"}'
add '{"action":"fileExists","requestId":"e1","path":"NOTES/A.MD"}'
add '{"action":"writeFile","requestId":"w3","path":"COM10/console.txt","content":"plain"}'
# Names Windows reads as a device, a stream, a drive or another name, and paths that leave
# the root: refused before anything is touched.
i=0
for p in 'CON' 'con.txt' 'aux/x.md' 'NUL .md' 'COM1.log' 'lpt9' 'COM¹.txt' 'a:b' 'notes/A.md:hidden' 'C:/x.md' \
  'D:\\x.md' 'x.' 'x ' 'dir./y.md' '../out.md' '..\\out.md' '\\\\?\\Z:\\tmp\\x.md' '//localhost/Z$/tmp/x.md' \
  '\\\\.\\nul'; do
  i=$((i + 1))
  add "{\"action\":\"writeFile\",\"requestId\":\"bad$i\",\"path\":$(json "$p"),\"content\":\"x\"}"
  add "{\"action\":\"fileExists\",\"requestId\":\"badx$i\",\"path\":$(json "$p")}"
done
add "{\"action\":\"writeFile\",\"requestId\":\"root1\",\"path\":\"a.md\",\"content\":\"x\",\"root\":$(json "\\\\?\\$(win "$ws")")}"
add "{\"action\":\"writeFile\",\"requestId\":\"root2\",\"path\":\"a.md\",\"content\":\"x\",\"root\":$(json "\\\\localhost\\Z\$${ws//\//\\}")}"
add "{\"action\":\"persistWorkspaceSession\",\"requestId\":\"s1\",\"session\":{\"rootPath\":$wsw,\"open\":[\"notes/A.md\"]}}"
add '{"action":"pickFiles","requestId":"pf","accept":null}'
add '{"action":"pickDirectory","requestId":"pd"}'
add '{"action":"openExternalUrl","requestId":"u1","url":" https://example.com/a b "}'
add '{"action":"getWorkspaceRoot","requestId":"g"}'

printf '%s\n' "${requests[@]}" >"$tmp/requests"
"$wine" "$exe" --pick-file "$(win "$tmp/pick/Pic ünï.PNG")" --pick-directory "$(win "$tmp/ws2")" \
  <"$tmp/requests" >"$tmp/replies" 2>"$tmp/stderr"

python3 - "$tmp/requests" "$tmp/replies" "$(win "$tmp/ws2")" >"$tmp/report" <<'PY' || fail=1
import collections, json, sys
prefix, suffix = "window.__quorvelResolveDesktop(", ");"
sent = [json.loads(line)["requestId"] for line in open(sys.argv[1], encoding="utf-8")]
replies = {}
counts = collections.Counter()
for line in open(sys.argv[2], encoding="utf-8").read().splitlines():
    assert line.startswith(prefix) and line.endswith(suffix), line
    reply = json.loads(line[len(prefix):-len(suffix)])
    counts[reply["requestId"]] += 1
    replies[reply["requestId"]] = reply
bad = [i for i in sent if counts[i] != 1] + [i for i in counts if i not in sent]
print("answered exactly once:", "ok" if not bad else f"FAIL {bad}")
expected = {
    "root": {"result": True}, "w1": {"result": True}, "r1": {"result": "one"}, "w2": {"result": True},
    "r2": {"result": "two"}, "e1": {"result": True}, "w3": {"result": True},
    # Roots the system reads as something else are no folder the page may name.
    "root1": {"error": "invalid_root_path"}, "root2": {"error": "invalid_root_path"},
    "s1": {"result": True}, "pd": {"result": sys.argv[3]}, "u1": {"result": True}, "g": {"result": sys.argv[3]},
}
for i in sent:
    if i.startswith("badx"):
        expected[i] = {"result": False}
    elif i.startswith("bad"):
        expected[i] = {"error": "workspace_root_missing"}
wrong = []
for i, want in expected.items():
    got = {k: v for k, v in replies.get(i, {}).items() if k not in ("requestId", "cancelled")}
    if got != want:
        wrong.append(f"{i}: {got} != {want}")
pf = replies.get("pf", {}).get("file", {})
if (pf.get("name"), pf.get("mime")) != ("Pic ünï.PNG", "image/png"):
    wrong.append(f"pf: {pf}")
print("replies:", "ok" if not wrong else "FAIL\n  " + "\n  ".join(wrong))
sys.exit(1 if bad or wrong else 0)
PY
cat "$tmp/report"
check "launched" "launch https://example.com/a%20b" "$(tr -d '\r' <"$tmp/stderr")"
check "files in the sandbox" "pick/Pic ünï.PNG ws/COM10/console.txt ws/notes/A.md" \
  "$(cd "$tmp" && find . -type f ! -name before ! -name requests ! -name replies ! -name stderr ! -name report \
      | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
check "session in the profile" "{\"rootPath\":$wsw,\"open\":[\"notes/A.md\"]}" "$(cat "$session" 2>/dev/null)"
# Nothing else anywhere in the Windows drive that the prefix makes.
check "nothing else written on C:" "$session" \
  "$(find "$WINEPREFIX/drive_c" -type f -newer "$tmp/before" ! -path '*/Temp/*' | sort | tr '\n' ' ' | sed 's/ $//')"
rm -f "$session"
exit $fail
