#pragma once

// The program's own words, looked up in its gettext domain: _() for a text used where it
// stands, N_() to mark one that a table keeps and translates when it is shown, ngettext() for
// one that changes with a number. The page's words are the page's and never pass through here.
#include <string>

#ifdef _WIN32

#include <cstdio>

// The Windows build has no message catalogues yet: its words are shown as written, in
// English, with the same marks, so that the catalogues can come without a change here.
#define _(text) (text)
#define N_(text) (text)

inline const char* ngettext(const char* one, const char* many, unsigned long n) { return n == 1 ? one : many; }

namespace quorvel {

template <typename... Values>
std::string formatted(const char* format, const Values&... values) {
    const int size = std::snprintf(nullptr, 0, format, values...);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.resize(static_cast<size_t>(size));
    return text;
}

}  // namespace quorvel

#else

#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "quorvel"
#endif
#include <glib/gi18n-lib.h>

namespace quorvel {

// A translated printf-style text with its values filled in: formatted(_("The server %s ..."), host).
template <typename... Values>
std::string formatted(const char* format, const Values&... values) {
    g_autofree gchar* text = g_strdup_printf(format, values...);
    return text;
}

}  // namespace quorvel

#endif
