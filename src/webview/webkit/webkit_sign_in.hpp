// A server's or proxy's question for a user name and password (HTTP Basic, Digest, NTLM,
// Negotiate), taken from WebKit and asked by the program through its sign-in gate
// (sign_in_gate.hpp), in every view the engine makes. Other kinds of authentication
// (client certificates, server trust) are left to their own handlers.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

class WebKitPageState;

// Connects the handlers to `view`, with `page` as their data (see WebKitPageState::attach);
// the page's sign-in gate decides which questions reach the user.
void connectSignIn(WebKitWebView* view, WebKitPageState* page);

}  // namespace quorvel::webview
