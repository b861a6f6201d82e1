"""The program's own sentences as a test expects to meet them, read from its catalogues in po/
rather than copied into the tests: a test names a sentence by its English original, and

    said("Retry")                          -> "Retry"
    said("%s says", "127.0.0.1:8000")      -> "127.0.0.1:8000 says"
    said("Retry", language="de")           -> "Erneut versuchen"
    said_n("%u match", "%u matches", 3)    -> "3 matches"

A name that is none of the program's sentences (mistyped, or reworded in the sources) fails at
once with that said, instead of a test waiting in vain for a control of that name.
"""
import ast
import functools
import os
import re

PO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "po")


def _languages(listing):
    with open(os.path.join(PO, listing), encoding="utf-8") as f:
        return [word for line in f if not line.startswith("#") for word in line.split()]


@functools.lru_cache(maxsize=None)
def catalogue(language):
    """English original -> its translations (one, or one per plural form; empty where it is not
    translated yet), and the header. Sentences with a context are left out."""
    entries, entry, field = {}, {}, None

    def finish():
        if "msgid" in entry and "msgctxt" not in entry:
            forms = [entry[k] for k in sorted(entry) if k.startswith("msgstr")]
            entries[entry["msgid"]] = forms

    with open(os.path.join(PO, f"{language}.po"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            keyword = re.match(r'(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?) (".*")$', line)
            if keyword:
                if keyword.group(1) in ("msgctxt", "msgid") and any(k.startswith("msgstr") for k in entry):
                    finish()
                    entry = {}
                field = keyword.group(1)
                entry[field] = ast.literal_eval(keyword.group(2))
            elif line.startswith('"') and field:
                entry[field] += ast.literal_eval(line)
            elif not line or line.startswith("#"):
                field = None
    finish()
    return entries


def _translation(english, language):
    # Every catalogue holds every sentence of the program's; a complete one translates them all.
    entries = catalogue(language or _languages("COMPLETE")[0])
    if english not in entries:
        raise LookupError(f"{english!r} is none of the program's sentences (po/); was it reworded?")
    if language and not all(entries[english]):
        raise LookupError(f"{english!r} has no translation in po/{language}.po")
    return entries[english], entries[""][0]


def _filled(text, values):
    # The C placeholders the program uses (%s, %d, %u, %%) in Python's spelling.
    return text.replace("%u", "%d") % values if values or "%%" in text else text


def said(english, *values, language=None):
    """The sentence as the program shows it in LANGUAGE (English when None), its printf-style
    placeholders filled with VALUES."""
    forms, _ = _translation(english, language)
    return _filled(forms[0] if language else english, values)


def said_n(singular, plural, n, *values, language=None):
    """A sentence that changes with the number N (its first value, then VALUES)."""
    forms, header = _translation(singular, language)
    if not language:
        return _filled(singular if n == 1 else plural, (n,) + values)
    rule = re.search(r"plural=([^;]*);", header).group(1)
    if "?" in rule:
        raise NotImplementedError(f"po/{language}.po's plural rule {rule!r} needs a C expression evaluator")
    index = int(eval(rule.replace("&&", " and ").replace("||", " or "), {"n": n}))  # e.g. (n != 1)
    return _filled(forms[index], (n,) + values)
