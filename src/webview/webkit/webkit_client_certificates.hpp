// Client certificates on WebKitGTK: a server's request for one (TLS client authentication)
// and a token's request for its PIN arrive through the view's "authenticate" signal; each
// becomes a ClientCertificateRequest or a CertificatePinRequest for the shell to answer. The
// other schemes of the signal (HTTP sign-in) are left to the other handlers.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

class WebKitPageState;

// Connects the handler to `view`, with `page` as its data (see WebKitPageState::attach). A
// request nobody keeps is answered with no certificate, a PIN request cancelled.
void connectClientCertificateHandlers(WebKitWebView* view, WebKitPageState* page);

}  // namespace quorvel::webview
