/*
 * Assembles one JavaScript assignment to document.cookie; the closing quote is added last so that
 * "; Secure" still falls inside the string literal.
 */
#include "webview/client_surface_cookie.hpp"

#include "platform/ascii_text.hpp"

namespace quorvel::webview {

std::string clientSurfaceCookieInjectionJs(std::string_view scheme) {
    std::string script = "document.cookie = 'client_surface=desktop_shell; Path=/; Max-Age=31536000; SameSite=Lax";
    if (equalsIgnoringAsciiCase(scheme, "https")) script += "; Secure";
    script += '\'';
    return script;
}

}  // namespace quorvel::webview
