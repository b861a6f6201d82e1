// Client certificates on WebKitGTK: a server's request for one (TLS client authentication)
// and a token's request for its PIN arrive through the view's "authenticate" signal; each
// becomes a ClientCertificateRequest or a CertificatePinRequest for the shell to answer. The
// other schemes of the signal (HTTP sign-in) are left to the other handlers.
#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "webview/web_view_engine.hpp"

namespace quorvel::webview {

// Where a view's requests for client certificates and PINs go.
class ClientCertificateSink {
public:
    virtual ~ClientCertificateSink() = default;
    // A request nobody keeps is answered with no certificate when the last copy goes.
    virtual void clientCertificateRequest(std::shared_ptr<ClientCertificateRequest> request) = 0;
    virtual void certificatePinRequest(const CertificatePinRequest& request) = 0;
};

// Connects the handler to `view`, with `sink` as its data; `sink` must outlive it.
void connectClientCertificateHandlers(WebKitWebView* view, ClientCertificateSink* sink);

}  // namespace quorvel::webview
