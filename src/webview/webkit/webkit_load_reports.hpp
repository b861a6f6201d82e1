// How the loads of a WebKitWebView's top-level document end, as the program reads them: a
// failure with its reason (the engine's error, a refused certificate, a server that asked
// for a client certificate) or a load that completed. The main view and popups alike.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "webview/page.hpp"
#include "webview/page_failure.hpp"

namespace quorvel::webview {

// Reports to the loadFailed and loadCompleted events of a page.
class WebKitLoadReports {
public:
    explicit WebKitLoadReports(PageEvents& events) : events_(events) {}
    ~WebKitLoadReports() { release(); }
    WebKitLoadReports(const WebKitLoadReports&) = delete;
    WebKitLoadReports& operator=(const WebKitLoadReports&) = delete;

    // Listens to `view` from now on; its owner keeps it alive until release().
    void attach(WebKitWebView* view);
    void release();

    // Notes that the server of the load under way asked for a client certificate, for
    // whichever handler of the view's "authenticate" signal answers the request: a failure of
    // that load is then named for it.
    void noteClientCertificateAsked() { clientCertificateAsked_ = true; }

private:
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data);
    static gboolean onCertificateRefused(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                         gpointer data);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);

    PageEvents& events_;
    WebKitWebView* view_ = nullptr;
    bool loadFailed_ = false;              // the load under way failed
    bool clientCertificateAsked_ = false;  // its server asked for a client certificate
    std::string started_;                  // the address the load under way started with
};

}  // namespace quorvel::webview
