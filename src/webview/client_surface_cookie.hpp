// The script that marks the page as running inside the desktop shell, through a cookie.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::webview {

// Builds the script that sets the long-lived cookie client_surface=desktop_shell on the
// current document's host (Path=/, one year, SameSite=Lax). `scheme` is the scheme of the
// program's entry address ("" when the address did not parse); "; Secure" is added exactly
// when it is "https", in any case. The address only decides that attribute: the script sets
// no Domain, so the cookie goes to whatever document runs it.
std::string clientSurfaceCookieInjectionJs(std::string_view scheme);

}  // namespace quorvel::webview
