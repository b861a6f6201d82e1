#!/usr/bin/env bash
# The program's words, from its sources (the C++ code, the desktop entry and the AppStream
# metadata) into every translation in po/: extracts them anew and merges them into each
# po/<language>.po, where new ones wait for their translation. A language listed in po/LINGUAS
# that has no catalogue yet gets one, with every word untranslated.
#   --add LANGUAGE...  lists each language (fr, pt_BR) in po/LINGUAS, then updates as above:
#                      the one command that starts a translation.
#   --check            changes nothing; fails when a catalogue does not compile, is missing,
#                      or is the catalogue of a language in po/COMPLETE and lacks one of the
#                      sources' words or has one marked fuzzy. The other languages are still
#                      being translated: their statistics are shown, and gaps are shown in English.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
check=0
added=()
case "${1:-}" in
  --check) check=1 ;;
  --add)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 --add LANGUAGE..." >&2; exit 2; }
    added=("$@")
    ;;
  "") ;;
  *) echo "usage: $0 [--check | --add LANGUAGE...]" >&2; exit 2 ;;
esac

languages() { grep -v '^#' "$1" | tr -s ' \t' '\n' | grep -v '^$' || true; }

for language in "${added[@]}"; do
  # A gettext language name: ISO 639 code, then perhaps a country and a variant (sr@latin).
  if ! [[ "$language" =~ ^[a-z]{2,3}(_[A-Z]{2})?(@[a-z]+)?$ ]]; then
    echo "translations: \"$language\" is not a language name such as fr, pt_BR or sr@latin" >&2
    exit 2
  fi
  languages po/LINGUAS | grep -qxF "$language" || echo "$language" >>po/LINGUAS
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

header=(--add-comments=TRANSLATORS: --add-location=file --package-name=quorvel --copyright-holder="The quorvel team")
# The Windows sources have no gettext; their words are not the desktop program's.
find src -path src/platform/win32 -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print | LC_ALL=C sort >"$work/files"
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=C_:1c,2 --keyword=NC_:1c,2 \
  --keyword=ngettext:1,2 "${header[@]}" --files-from="$work/files" -o "$work/quorvel.pot"
# What the desktop and software centres show: xgettext knows the desktop entry's translatable
# keys and, through gettext's ITS rules, the AppStream elements.
xgettext --join-existing --from-code=UTF-8 "${header[@]}" -o "$work/quorvel.pot" \
  data/org.quorvel.Desktop.desktop.in data/org.quorvel.Desktop.metainfo.xml.in

complete="$(languages po/COMPLETE)"
status=0
for language in $(languages po/LINGUAS); do
  po="po/$language.po"
  if [ "$check" = 0 ]; then
    if [ ! -f "$po" ]; then
      # Without --no-translator msginit asks for the translator's address on the terminal.
      msginit --no-translator --locale="$language" --input="$work/quorvel.pot" --output-file="$po" 2>"$work/msginit.log" ||
        { cat "$work/msginit.log" >&2; exit 1; }
      echo "translations: started $po; translate its entries, then add $language to po/COMPLETE"
    fi
    msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" "$work/quorvel.pot"
    # Words the sources no longer have are dropped rather than kept commented out.
    msgattrib --no-obsolete -o "$po" "$po"
    continue
  fi
  if [ ! -f "$po" ]; then
    echo "translations: $language is in po/LINGUAS but has no $po; bash scripts/update-translations.sh starts it" >&2
    status=1
    continue
  fi
  msgmerge --quiet --no-fuzzy-matching --add-location=file -o "$work/$language.po" "$po" "$work/quorvel.pot"
  if ! stats="$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$work/$language.po" 2>&1)"; then
    echo "translations: $po does not compile: $stats" >&2
    status=1
  elif ! grep -qxF "$language" <<<"$complete"; then
    echo "translations: $po (being translated, not required complete): $stats"
  elif grep -qE 'untranslated|fuzzy' <<<"$stats"; then
    echo "translations: $po is not complete: $stats" >&2
    { msgattrib --untranslated "$work/$language.po"; msgattrib --only-fuzzy "$work/$language.po"; } |
      grep -A1 '^msgid' >&2 || true
    status=1
  else
    echo "translations: $po: $stats"
  fi
done
for language in $complete; do
  if ! languages po/LINGUAS | grep -qxF "$language"; then
    echo "translations: $language is in po/COMPLETE but not in po/LINGUAS" >&2
    status=1
  fi
done
exit "$status"
