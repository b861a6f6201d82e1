// How the loads of a WebKitWebView's top-level document end, as the program reads them: a
// failure with its reason (the engine's error, a refused certificate, a server that asked
// for a client certificate) or a load that completed. The main view and popups alike.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "webview/page_failure.hpp"
#include "webview/web_view_engine.hpp"

namespace quorvel::webview {

// Notes that the server of the load under way in `view` asked for a client certificate, for
// whichever handler of the view's "authenticate" signal answers the request: a failure of
// that load is then named for it.
void noteClientCertificateAsked(WebKitWebView* view);

class WebKitLoadReports {
public:
    WebKitLoadReports() = default;
    ~WebKitLoadReports() { release(); }
    WebKitLoadReports(const WebKitLoadReports&) = delete;
    WebKitLoadReports& operator=(const WebKitLoadReports&) = delete;

    // Listens to `view` from now on; its owner keeps it alive until release().
    void attach(WebKitWebView* view);
    void release();

    Subscription onFailure(std::function<void(LoadFailure)> listener) { return failed_.add(std::move(listener)); }
    // A load of the top-level document completed without failing.
    Subscription onCompleted(std::function<void()> listener) { return completed_.add(std::move(listener)); }
    void clear() {
        failed_.clear();
        completed_.clear();
    }

private:
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data);
    static gboolean onCertificateRefused(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                         gpointer data);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);

    WebKitWebView* view_ = nullptr;
    bool loadFailed_ = false;  // the load under way failed
    std::string started_;      // the address the load under way started with
    ListenerList<LoadFailure> failed_;
    ListenerList<> completed_;
};

}  // namespace quorvel::webview
