#include "webview/webkit/webkit_load_reports.hpp"

#include <string_view>

#include "webview/webkit_error_codes.hpp"

namespace quorvel::webview {

namespace {

// More restarts of one load than a busy machine needs: the race is rare, and a server that
// keeps being given up this way is reported as asking for a certificate.
constexpr int kMostRestarts = 3;

// Whether `uri` is on the server that `request` came from.
bool sameServer(const std::string& uri, WebKitAuthenticationRequest* request) {
    g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    const char* host = webkit_authentication_request_get_host(request);
    if (!parsed || !host || !g_uri_get_host(parsed)) return false;
    int port = g_uri_get_port(parsed);
    if (port < 0) port = g_str_equal(g_uri_get_scheme(parsed), "https") ? 443 : 80;
    return g_ascii_strcasecmp(g_uri_get_host(parsed), host) == 0 &&
           static_cast<unsigned>(port) == webkit_authentication_request_get_port(request);
}

}  // namespace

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
    forgetEarlyAsk();
    if (!view_) return;
    g_signal_handlers_disconnect_by_data(std::exchange(view_, nullptr), this);
}

gboolean WebKitLoadReports::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                         gpointer data) {
    auto* self = static_cast<WebKitLoadReports*>(data);
    const std::string_view domain = error ? g_quark_to_string(error->domain) : "";
    const int code = error ? error->code : 0;
    if (self->restartIfCancelled_ && domain == webkit_errors::kNetworkDomain &&
        code == webkit_errors::kNetworkCancelled) {
        if (self->restarts_ < kMostRestarts) {
            self->restarting_ = true;
            return TRUE;
        }
        self->loadFailed_ = true;
        self->events_.loadFailed.emit(LoadFailure{uri ? uri : "", LoadFailureReason::ClientCertificateRequired,
                                                  error ? error->message : "load failed"});
        return TRUE;
    }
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
        static_cast<WebKitLoadReports*>(data)->noteClientCertificateAsked(request);
    }
    return FALSE;
}

void WebKitLoadReports::noteClientCertificateAsked(WebKitAuthenticationRequest* request) {
    clientCertificateAsked_ = true;
    if (underWay_ || request == earlyAsk_.get()) return;
    forgetEarlyAsk();
    earlyAsk_.reset(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request)));
    g_signal_connect(request, "cancelled", G_CALLBACK(&WebKitLoadReports::onEarlyAskCancelled), this);
}

void WebKitLoadReports::onEarlyAskCancelled(WebKitAuthenticationRequest*, gpointer data) {
    static_cast<WebKitLoadReports*>(data)->earlyAskWithdrawn_ = true;
}

void WebKitLoadReports::forgetEarlyAsk() {
    if (earlyAsk_) g_signal_handlers_disconnect_by_data(earlyAsk_.get(), this);
    earlyAsk_.reset();
    earlyAskWithdrawn_ = false;
}

void WebKitLoadReports::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitLoadReports*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->loadFailed_ = false;
        const char* uri = webkit_web_view_get_uri(self->view_);
        const std::string previous = std::exchange(self->started_, uri ? uri : "");
        self->underWay_ = true;
        self->restarting_ = false;
        const bool askedEarly = self->earlyAsk_ && sameServer(self->started_, self->earlyAsk_.get());
        // A question that came before this start and is still open is this load's own: the
        // user answers it, and a failure that follows is named for it.
        self->clientCertificateAsked_ = askedEarly && !self->earlyAskWithdrawn_;
        // WebKit withdrew the open question just before it reported this start: when it was
        // this load's own, the load ends cancelled unless it is started again.
        self->restartIfCancelled_ = askedEarly && self->earlyAskWithdrawn_;
        if (previous != self->started_) self->restarts_ = 0;
        self->forgetEarlyAsk();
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
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->underWay_ = false;
    self->restartIfCancelled_ = false;
    if (self->restarting_) {
        ++self->restarts_;
        g_message("the server of %s asked for a client certificate before its load started; loading it again",
                  self->started_.c_str());
        webkit_web_view_load_uri(self->view_, self->started_.c_str());
        return;
    }
    self->restarts_ = 0;
    // WebKit ends a failed load as well; only one that did not fail is the page shown.
    if (!self->loadFailed_) self->events_.loadCompleted.emit();
}

}  // namespace quorvel::webview
