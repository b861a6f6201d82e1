#!/usr/bin/env bash
# The program's words, from its sources into every translation in po/: extracts them anew and
# merges them into each po/<language>.po, where new ones wait for their translation.
#   --check   changes nothing; fails when a translation lacks one of the sources' words, has
#             one marked fuzzy, or does not compile.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
check=0
[ "${1:-}" = --check ] && check=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The Windows sources have no gettext; their words are not the desktop program's.
find src -path src/platform/win32 -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print | LC_ALL=C sort >"$work/files"
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=C_:1c,2 --keyword=NC_:1c,2 \
  --keyword=ngettext:1,2 --add-comments=TRANSLATORS: --add-location=file --package-name=quorvel \
  --files-from="$work/files" -o "$work/quorvel.pot"

status=0
for language in $(grep -v '^#' po/LINGUAS); do
  po="po/$language.po"
  if [ "$check" = 0 ]; then
    msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" "$work/quorvel.pot"
    # Words the sources no longer have are dropped rather than kept commented out.
    msgattrib --no-obsolete -o "$po" "$po"
    continue
  fi
  msgmerge --quiet --no-fuzzy-matching --add-location=file -o "$work/$language.po" "$po" "$work/quorvel.pot"
  stats="$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$work/$language.po" 2>&1)"
  if grep -qE 'untranslated|fuzzy' <<<"$stats"; then
    echo "translations: $po is not complete: $stats" >&2
    { msgattrib --untranslated "$work/$language.po"; msgattrib --only-fuzzy "$work/$language.po"; } |
      grep -A1 '^msgid' >&2 || true
    status=1
  else
    echo "translations: $po: $stats"
  fi
done
exit "$status"
