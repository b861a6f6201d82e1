// A server's or proxy's question for a user name and password (HTTP Basic, Digest, NTLM,
// Negotiate), taken from WebKit and asked by the program through its sign-in gate
// (sign_in_gate.hpp), in every view the engine makes. Other kinds of authentication
// (client certificates, server trust) are left to their own handlers.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

class PageEventSink;

// Connects the handlers to `view`; `sink` must outlive the view's handlers.
void connectSignIn(WebKitWebView* view, PageEventSink* sink);

// The user, or the program for the user, starts a new top-level load in `view`: once it has
// started, realms the user declined there are asked again.
void userStartsLoad(WebKitWebView* view);

}  // namespace quorvel::webview
