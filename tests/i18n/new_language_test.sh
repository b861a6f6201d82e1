#!/usr/bin/env bash
# Starting a translation, in a scratch copy of the sources: `--add fr` (with no terminal to ask
# on) lists French and makes its catalogue; a language listed by hand is started the same way;
# neither breaks --check while untranslated, and a complete language that lacks a word still
# does. The entry compiled from the catalogues then speaks German and no French yet.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$repo/src" "$repo/data" "$repo/po" "$repo/scripts" "$scratch/"
cd "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

bash scripts/update-translations.sh --add fr </dev/null >/dev/null || fail "--add fr"
grep -qx fr po/LINGUAS || fail "fr is not in po/LINGUAS"
grep -q '^"Language: fr\\n"$' po/fr.po || fail "po/fr.po does not say it is French"
msgid="$(grep -c '^msgid ' po/de.po)"
[ "$(grep -c '^msgid ' po/fr.po)" = "$msgid" ] || fail "po/fr.po does not hold every sentence"
bash scripts/update-translations.sh --add fr </dev/null >/dev/null || fail "--add fr a second time"
[ "$(grep -cx fr po/LINGUAS)" = 1 ] || fail "fr is listed twice"

echo pt_BR >>po/LINGUAS
bash scripts/update-translations.sh </dev/null >/dev/null || fail "a language listed by hand"
[ -f po/pt_BR.po ] || fail "po/pt_BR.po was not started"
bash scripts/update-translations.sh --check >/dev/null || fail "--check fails on languages being translated"
! bash scripts/update-translations.sh --add 'fr;rm' 2>/dev/null || fail "--add takes a name that is no language"

msgfmt --desktop --template=data/org.quorvel.Desktop.desktop.in -d po -o entry.desktop
grep -q '^Comment\[de\]=' entry.desktop || fail "the entry has no German comment"
! grep -q '^Comment\[fr\]=' entry.desktop || fail "the entry has a French comment nobody wrote"

# A complete language that lacks a word fails the check, and says which.
msgattrib --clear-fuzzy --no-obsolete po/de.po | awk '/^msgid "Retry"$/ {print; getline; print "msgstr \"\""; next} 1' \
  >po/de.new && mv po/de.new po/de.po
if out="$(bash scripts/update-translations.sh --check 2>&1)"; then fail "--check passes with German lacking Retry"; fi
grep -q 'msgid "Retry"' <<<"$out" || fail "--check does not name the missing word: $out"
echo "a language starts with one command; only complete ones must be complete"
