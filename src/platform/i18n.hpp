#pragma once

// The program's own words, looked up in its gettext domain: _() for a text used where it
// stands, N_() to mark one that a table keeps and translates when it is shown, ngettext() for
// one that changes with a number. The page's words are the page's and never pass through here.
#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "quorvel"
#endif
#include <glib/gi18n-lib.h>

#include <string>

namespace quorvel {

// A translated printf-style text with its values filled in: formatted(_("The server %s ..."), host).
template <typename... Values>
std::string formatted(const char* format, const Values&... values) {
    g_autofree gchar* text = g_strdup_printf(format, values...);
    return text;
}

}  // namespace quorvel
