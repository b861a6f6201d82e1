// How the loads of a WebKitWebView's top-level document end, as the program reads them: a
// failure with its reason (the engine's error, a refused certificate, a server that asked
// for a client certificate) or a load that completed. The main view and popups alike.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "platform/glib_ptr.hpp"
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

    // Notes that the server of the load under way asked for a client certificate with
    // `request`, for whichever handler of the view's "authenticate" signal answers it (the
    // first that does ends the signal): a failure of that load is then named for it.
    void noteClientCertificateAsked(WebKitAuthenticationRequest* request);
    // Whether the load that ends now is started again (see below): its end is no page shown,
    // until the next start.
    bool restarting() const { return restarting_; }

private:
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data);
    static gboolean onCertificateRefused(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                         gpointer data);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void onEarlyAskCancelled(WebKitAuthenticationRequest* request, gpointer data);
    void forgetEarlyAsk();

    PageEvents& events_;
    WebKitWebView* view_ = nullptr;
    bool loadFailed_ = false;              // the load under way failed
    bool clientCertificateAsked_ = false;  // its server asked for a client certificate
    std::string started_;                  // the address the load under way started with
    bool underWay_ = false;                // between a load's start and its end

    // A server may ask for a client certificate before WebKit has reported the start of the
    // load the question belongs to (the network side runs ahead of the page on a busy
    // machine). WebKit gives up the open question when it reports a start, so that load's own
    // question is withdrawn before anyone saw it, and the load ends "cancelled" with an empty
    // page. Such a load is started again, so that its server asks again, now in order.
    GlibPtr<WebKitAuthenticationRequest> earlyAsk_;  // asked while no load was under way
    bool earlyAskWithdrawn_ = false;
    bool restartIfCancelled_ = false;  // the load under way lost its question that way
    bool restarting_ = false;          // and ended cancelled: it starts again once it ended
    int restarts_ = 0;                 // in a row, for one address
};

}  // namespace quorvel::webview
