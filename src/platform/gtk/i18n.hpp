#pragma once

// The program's own words, looked up in its gettext domain: _() for a text used where it
// stands, N_() to mark one that a table keeps and translates when it is shown. The page's
// words are the page's and never pass through here.
#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "quorvel"
#endif
#include <glib/gi18n-lib.h>

namespace quorvel::gtk {

// Takes the user's locale and finds the program's message catalogues beside it (the build
// tree's or the installed ones), before any of its words is shown.
void useProgramTranslations();

}  // namespace quorvel::gtk
