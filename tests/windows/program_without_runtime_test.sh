#!/usr/bin/env bash
# The Windows program as a user without the WebView2 runtime meets it: quorvel.exe with the
# SDK's real loader under Wine (which has no runtime), on an X display of the test's own. Its
# window appears with the overlay saying the runtime is missing and where to get it, Retry has
# the keyboard focus, and Enter on it asks the loader again and shows the same message again.
# Closing the window ends the program, and nothing was written in the Windows drive but the
# program's own folder in the user's local application data.
#
# Usage: with_display.sh bash program_without_runtime_test.sh QUORVEL_EXE SHELL_PROBE_EXE [SCREENSHOT.png]
# WINEPREFIX and WINE come from CTest (the wine fixture), DISPLAY from with_display.sh.
set -euo pipefail
: "${WINEPREFIX:?}" "${WINE:=wine}" "${DISPLAY:?}"
exe=$1 probe=$2 screenshot=${3:-}
command -v xdotool >/dev/null || { echo "program test: xdotool is missing (scripts/setup.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

probe() { "$WINE" "$probe" "$@" 2>/dev/null | tr -d '\r'; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
# Waits until the window's state has `key` = `value`; prints the state.
wait_for() {
  local state=""
  for _ in $(seq 150); do
    state=$(probe state || true)
    if [ -n "$state" ] && [ "$(field "$state" "$1")" = "$2" ]; then
      echo "$state"
      return 0
    fi
    sleep 0.2
  done
  echo "program test: the window never had $1 = $2; last seen: $state" >&2
  exit 1
}

local_app_data="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local"
rm -rf "$local_app_data/quorvel"
touch "$tmp/before"
sleep 1  # file times have a resolution of a second here

"$WINE" "$exe" </dev/null >"$tmp/program.log" 2>&1 &
program=$!

expected="Microsoft Edge WebView2 Runtime is not installed. Install it from https://developer.microsoft.com/microsoft-edge/webview2/ then restart quorvel."
state=$(wait_for overlay True)
# The window takes the keyboard once X has activated it.
state=$(wait_for retryFocused True)
[ "$(field "$state" text)" = "$expected" ] || { echo "program test: overlay says: $(field "$state" text)" >&2; exit 1; }
[ "$(field "$state" title)" = quorvel ] || { echo "program test: title $(field "$state" title)" >&2; exit 1; }
[ "$(field "$state" retryFocused)" = True ] || { echo "program test: Retry has no focus: $state" >&2; exit 1; }
[ "$(field "$state" generation)" = 0 ] || { echo "program test: generation: $state" >&2; exit 1; }
if [ -n "$screenshot" ]; then
  sleep 1  # the card painted
  import -display "$DISPLAY" -window root "$screenshot"
fi

# Enter on the focused Retry, as a user presses it: the pointer over the window gives it the
# keyboard (there is no window manager), and the key is a real one (XTEST), not a sent event.
window=$(xdotool search --onlyvisible --name '^quorvel$' | head -1)
xdotool mousemove --window "$window" 20 20
xdotool key Return
state=$(wait_for generation 1)
state=$(wait_for overlay True)
state=$(wait_for retryFocused True)
[ "$(field "$state" text)" = "$expected" ] || { echo "program test: after Retry: $(field "$state" text)" >&2; exit 1; }
[ "$(field "$state" retryFocused)" = True ] || { echo "program test: Retry lost the focus: $state" >&2; exit 1; }

probe close
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$program" 2>/dev/null; then
  echo "program test: the program did not end when its window was closed" >&2
  exit 1
fi
program=""

# Nothing written but the program's own folder (its window size).
written=$(cd "$WINEPREFIX/drive_c" && find . -type f -newer "$tmp/before" ! -path '*/Temp/*' \
  ! -path "./users/$(whoami)/AppData/Local/quorvel/*" | sort)
if [ -n "$written" ]; then
  echo "program test: written outside the program's folder: $written" >&2
  exit 1
fi
[ -f "$local_app_data/quorvel/window-state.json" ] ||
  { echo "program test: the window's size was not kept" >&2; exit 1; }
echo "program test: the missing-runtime overlay, Retry and the close behave"
