#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the desktop finds the program:
# a valid desktop entry whose Exec names an installed program and whose Icon is installed
# under the same name; and that the program's web process extension is installed. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

entry="$prefix/share/applications/org.quorvel.Desktop.desktop"
[ -f "$entry" ] || { echo "no desktop entry at $entry" >&2; exit 1; }
desktop-file-validate "$entry"

key() { sed -n "s/^$1=//p" "$entry" | head -n1; }
exec_name="$(key Exec | cut -d' ' -f1)"
icon="$(key Icon)"
[ -x "$prefix/bin/$exec_name" ] || { echo "Exec=$exec_name is not installed in $prefix/bin" >&2; exit 1; }
svg="$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
[ -f "$svg" ] || { echo "icon $icon is not installed at $svg" >&2; exit 1; }
grep -q '<svg' "$svg" || { echo "$svg is not an SVG image" >&2; exit 1; }
# The web process extension, where the installed program looks for it (bin/../lib...).
extension="$(find "$prefix" -path '*/quorvel/web-extensions/libquorvel-page-host.so')"
case "$extension" in
  "$prefix"/lib/quorvel/web-extensions/*|"$prefix"/lib/*/quorvel/web-extensions/*) ;;
  *) echo "web process extension not installed under $prefix/lib: '$extension'" >&2; exit 1 ;;
esac
nm -D --defined-only "$extension" | grep -q -E ' webkit_web_process_extension_initialize(_with_user_data)?$' ||
  { echo "$extension does not export its entry point" >&2; exit 1; }
echo "desktop entry, program, icon and web process extension installed"
