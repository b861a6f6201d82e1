#include "webview/webkit/webkit_load_reports.hpp"

#include <string_view>

namespace quorvel::webview {

void WebKitLoadReports::attach(WebKitWebView* view) {
    release();
    view_ = view;
    if (!view_) return;
    g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitLoadReports::onLoadFailed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebKitLoadReports::onCertificateRefused), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(&WebKitLoadReports::onAuthenticate), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitLoadReports::onLoadChanged), this);
}

void WebKitLoadReports::release() {
    if (!view_) return;
    g_signal_handlers_disconnect_by_data(std::exchange(view_, nullptr), this);
}

gboolean WebKitLoadReports::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                         gpointer data) {
    auto* self = static_cast<WebKitLoadReports*>(data);
    const std::string_view domain = error ? g_quark_to_string(error->domain) : "";
    const int code = error ? error->code : 0;
    // A navigation replaced by another one, or turned into a download, did not fail.
    if (isLoadFailure(domain, code)) {
        const LoadErrorContext context{
            .networkAvailable = g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE,
            .clientCertificateAsked = self->clientCertificateAsked_,
            .loopbackHost = isLoopbackAddress(uri ? uri : ""),
        };
        self->loadFailed_ = true;
        self->events_.loadFailed.emit(LoadFailure{uri ? uri : "", loadFailureReasonOf(domain, code, context),
                                                  error ? error->message : "load failed"});
    }
    // TRUE: WebKit does not load its own error page in place of the failed one.
    return TRUE;
}

// The site's certificate was refused. The load stops here, and nothing of the site is shown;
// there is no way past it (no exception is ever added for a host).
gboolean WebKitLoadReports::onCertificateRefused(WebKitWebView*, const char* uri, GTlsCertificate*,
                                                 GTlsCertificateFlags errors, gpointer data) {
    auto* self = static_cast<WebKitLoadReports*>(data);
    self->loadFailed_ = true;
    self->events_.loadFailed.emit(
        LoadFailure{uri ? uri : "", certificateFailureReasonOf(static_cast<unsigned>(errors)), "certificate refused"});
    return TRUE;
}

// The request itself is answered by the client-certificate handler
// (webkit_client_certificates.cpp), which notes it as well, whichever of the two runs first;
// when the user chose none, the failure that follows is named for what it is.
gboolean WebKitLoadReports::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    if (webkit_authentication_request_get_scheme(request) ==
        WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED) {
        static_cast<WebKitLoadReports*>(data)->noteClientCertificateAsked();
    }
    return FALSE;
}

void WebKitLoadReports::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitLoadReports*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->clientCertificateAsked_ = false;
        self->loadFailed_ = false;
        const char* uri = webkit_web_view_get_uri(self->view_);
        self->started_ = uri ? uri : "";
    }
    // WebKit answers an address on a port no page may use with an empty page, and no failure.
    if (event == WEBKIT_LOAD_COMMITTED && !self->loadFailed_ && usesRestrictedPort(self->started_)) {
        const char* uri = webkit_web_view_get_uri(self->view_);
        if (uri && g_str_equal(uri, "about:blank")) {
            self->loadFailed_ = true;
            self->events_.loadFailed.emit(
                LoadFailure{self->started_, LoadFailureReason::RestrictedPort, "restricted port"});
        }
    }
    // WebKit ends a failed load as well; only one that did not fail is the page shown.
    if (event == WEBKIT_LOAD_FINISHED && !self->loadFailed_) self->events_.loadCompleted.emit();
}

}  // namespace quorvel::webview
