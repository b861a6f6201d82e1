#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the desktop finds the program:
# a valid desktop entry whose Exec names an installed program and whose Icon is installed
# under the same name. Usage: install_test.sh BUILD_DIR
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
echo "desktop entry, program and icon installed"
