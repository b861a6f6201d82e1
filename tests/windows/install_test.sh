#!/usr/bin/env bash
# The Windows installer under Wine, as a user meets it, in a Wine prefix and on an X display
# of its own: the installer runs silently (/S) without administrator rights; the program, its
# notices, the Start-menu entry, the quorvel: scheme and the Apps & features entry are where
# they should be; opening a quorvel:// link starts the program showing that page (here: the
# overlay saying the WebView2 runtime is missing, with the page's address), and a second link
# goes to the same window; the uninstaller then leaves no file and no registry entry behind.
#
# Not in the test command: it builds a release package first (a few minutes). Run it with
#   bash tests/windows/install_test.sh [SETUP_EXE]
# (without SETUP_EXE it makes a test package with scripts/package-windows.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$root"
for tool in wine wineserver Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "install test: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

setup_exe="${1:-}"
if [ -z "$setup_exe" ]; then
  bash scripts/package-windows.sh --test-package --no-setup >/dev/null
  setup_exe="$(ls "$root"/build/package-windows/quorvel-*-test-setup.exe | head -1)"
fi
setup_exe="$(realpath "$setup_exe")"
# The window reader of the Windows tests.
cmake --preset windows >/dev/null
cmake --build --preset windows --target shell_probe >/dev/null
probe_exe="$root/build/windows/tests/windows/shell_probe.exe"

work="$(mktemp -d)"
# winemenubuilder is left out: it would copy the Start-menu entry into the Linux desktop's menus.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
export QUORVEL_WINE_DISPLAY_DIR="$work/display"
cleanup() {
  bash "$here/wine_prefix.sh" stop || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$here/wine_prefix.sh" start >/dev/null
export DISPLAY=":$(head -1 "$QUORVEL_WINE_DISPLAY_DIR/display")"

fail() { echo "install test: $*" >&2; exit 1; }
user="$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')"
drive="$WINEPREFIX/drive_c"
programs="$drive/users/$user/AppData/Local/Programs/quorvel"
start_menu="$drive/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
reg_value() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
# Everything of the user's registry and the drive that names the program.
traces() {
  wine regedit /E "$work/user.reg" 'HKEY_CURRENT_USER' >/dev/null 2>&1 || true
  iconv -f UTF-16 -t UTF-8 "$work/user.reg" 2>/dev/null | tr -d '\r' | grep -i quorvel || true
  (cd "$drive" && find . -ipath '*quorvel*' ! -path './users/*/Temp/*' ! -path './windows/temp/*') || true
}
[ -z "$(traces)" ] || fail "the fresh prefix already knows quorvel: $(traces)"

# Installing, silently, as the user.
wine "$setup_exe" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
for f in quorvel.exe WebView2Loader.dll WebView2-LICENSE.txt THIRD-PARTY-NOTICES.txt README.txt uninstall.exe; do
  [ -f "$programs/$f" ] || fail "$f is not in $programs"
done
[ -f "$start_menu/quorvel.lnk" ] || fail "no Start-menu entry in $start_menu"
command="$(reg_value 'HKCU\Software\Classes\quorvel\shell\open\command')"
expected='"C:\users\'"$user"'\AppData\Local\Programs\quorvel\quorvel.exe" "%1"'
[ "$command" = "$expected" ] || fail "the scheme's command is <$command>, not <$expected>"
wine reg query 'HKCU\Software\Classes\quorvel' /v 'URL Protocol' >/dev/null 2>&1 || fail "quorvel: is no URL protocol"
[ -n "$(reg_value 'HKCU\Software\Classes\quorvel\DefaultIcon')" ] || fail "the scheme has no icon"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quorvel' /v UninstallString >/dev/null 2>&1 ||
  fail "Apps & features does not list quorvel"

# A link of the scheme, opened as the desktop opens it.
probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
wait_for() {
  local state=""
  for _ in $(seq 150); do
    state="$(probe state || true)"
    [ -n "$state" ] && [ "$(field "$state" "$1")" = "$2" ] && { echo "$state"; return 0; }
    sleep 0.2
  done
  fail "the window never had $1 = $2; last seen: $state"
}
# Wine's shell reads the scheme handlers of HKEY_CLASSES_ROOT from the machine's classes only,
# not from the user's (HKCU\Software\Classes, where a per-user install puts them, and which
# Windows merges in), so the link is opened here as Windows' shell opens it: the registered
# command with the link in place of %1.
open_link() {
  local line="${command//%1/$1}"
  # The command line is Windows': "C:\...\quorvel.exe" "LINK".
  local program="${line%%\" \"*}"
  program="${program#\"}"
  local argument="${line#*\" \"}"
  argument="${argument%\"}"
  wine "$program" "$argument" </dev/null >/dev/null 2>&1 &
}
open_link 'quorvel://notes/1?view=full'
state="$(wait_for overlay True)"
[ "$(field "$state" address)" = "https://app.quorvel.example/notes/1?view=full" ] ||
  fail "the program did not open the link's page: $state"
case "$(field "$state" text)" in "Microsoft Edge WebView2 Runtime is not installed."*) ;; *) fail "overlay: $state" ;; esac
# A second link: the running window takes it.
open_link 'quorvel://notes/2'
state="$(wait_for address "https://app.quorvel.example/notes/2")"
[ "$(field "$state" generation)" = 1 ] || fail "the second link did not reach the first window: $state"
probe close
for _ in $(seq 100); do probe exists || break; sleep 0.2; done

# Uninstalling: the uninstaller runs from a copy of itself in the temporary folder and
# removes the installed one; it is done when the program's folder is gone.
wine "$programs/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
for _ in $(seq 150); do [ -e "$programs" ] || break; sleep 0.2; done
# Then the registry: the server writes it out when asked for the export.
sleep 1
left="$(traces)"
[ -z "$left" ] || fail "the uninstaller left behind: $left"
echo "install test: installed, opened two links in one window, and uninstalled without a trace"
