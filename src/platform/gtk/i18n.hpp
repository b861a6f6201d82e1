#pragma once

// The program's words (platform/i18n.hpp), and where the desktop program finds their
// translations.
#include "platform/i18n.hpp"

namespace quorvel::gtk {

// Takes the user's locale and finds the program's message catalogues beside it (the build
// tree's or the installed ones), before any of its words is shown.
void useProgramTranslations();

}  // namespace quorvel::gtk
