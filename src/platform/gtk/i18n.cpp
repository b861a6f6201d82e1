#include "platform/gtk/i18n.hpp"

#include <clocale>

#include "platform/gtk/program_folder.hpp"

namespace quorvel::gtk {

void useProgramTranslations() {
    // GTK takes the locale too, but only once the application starts; words looked up before
    // that would stay English.
    std::setlocale(LC_ALL, "");
    bindtextdomain(GETTEXT_PACKAGE, besideProgram(QUORVEL_LOCALE_FROM_BINDIR).c_str());
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

}  // namespace quorvel::gtk
