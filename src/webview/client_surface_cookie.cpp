#include "webview/client_surface_cookie.hpp"

#include <cstring>

namespace quorvel::webview {

std::string clientSurfaceCookieInjectionJs(GUri* uri) {
    std::string script =
        "document.cookie = 'client_surface=desktop_shell; Path=/; Max-Age=31536000; SameSite=Lax";
    const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
    if (scheme && std::strcmp(scheme, "https") == 0) script += "; Secure";
    script += '\'';
    return script;
}

}  // namespace quorvel::webview
