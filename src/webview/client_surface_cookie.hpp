// The script that marks the page as running inside the desktop shell, through a cookie.
#pragma once

#include <glib.h>

#include <string>

namespace quorvel::webview {

// Builds the script that sets the long-lived cookie client_surface=desktop_shell on the
// current document's host (Path=/, one year, SameSite=Lax). `uri` is the program's entry
// address, parsed by the caller with g_uri_parse(..., G_URI_FLAGS_PARSE_RELAXED, ...); GLib
// lower-cases the scheme, and "; Secure" is added exactly when it is "https". The address
// only decides that attribute: the script sets no Domain, so the cookie goes to whatever
// document runs it. A null `uri` (an address that did not parse) counts as not https.
std::string clientSurfaceCookieInjectionJs(GUri* uri);

}  // namespace quorvel::webview
