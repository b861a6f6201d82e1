/*
 * Builds one JavaScript assignment whose quoted string stays open until the optional attribute is
 * in.
 */
#include "webview/client_surface_cookie.hpp"

#include <glib.h>

namespace quorvel::webview {

std::string clientSurfaceCookieInjectionJs(std::string_view scheme) {
    std::string script = "document.cookie = 'client_surface=desktop_shell; Path=/; Max-Age=31536000; SameSite=Lax";
    // The length is checked first because a string_view need not be null-terminated.
    if (scheme.size() == 5 && g_ascii_strncasecmp(scheme.data(), "https", 5) == 0) script += "; Secure";
    script += '\'';
    return script;
}

}  // namespace quorvel::webview
