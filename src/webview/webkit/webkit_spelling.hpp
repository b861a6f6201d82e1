// Spell checking of the page's editable fields, in the user's languages.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

// Turns spell checking on for `context` in the user's languages that have a dictionary on
// this machine (WebKit checks through Enchant, so Enchant is asked which it has). Without
// any, spell checking stays off: there is nothing to check against.
void enableSpellChecking(WebKitWebContext* context);

}  // namespace quorvel::webview
