/*
 * Answers the two client-certificate questions a WebKit view raises through its "authenticate"
 * signal: which certificate to show a server, and which PIN opens a token. onAuthenticate wraps
 * each question in an object that holds a reference to WebKit's request, hands it to the page's
 * events and returns, so the answer may come later. The object sends at most one answer, and its
 * destructor gives the refusal if none was sent. Certificates go from load(), which reads them
 * through GIO, to present(), which passes them to WebKit.
 */
#include "webview/webkit/webkit_client_certificates.hpp"

#include <gio/gio.h>

#include <string>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "platform/i18n.hpp"
#include "platform/services.hpp"
#include "webview/webkit/webkit_page.hpp"

namespace quorvel::webview {

namespace {

// A certificate GIO loaded, with its key.
class GioClientCertificate final : public ClientCertificate {
public:
    // Takes over the caller's reference, so load() must not unref the certificate it passes in.
    explicit GioClientCertificate(GTlsCertificate* certificate) : certificate_(certificate) {}
    GTlsCertificate* get() const { return certificate_.get(); }

private:
    GlibPtr<GTlsCertificate> certificate_;
};

// Brackets keep an IPv6 address apart from the port: "::1" with port 8443 gives "[::1]:8443". Port
// 443 and an unset port 0 are left out, so "example.org" with 443 stays "example.org"; a null host
// counts as empty.
std::string hostOf(WebKitAuthenticationRequest* request) {
    const char* host = webkit_authentication_request_get_host(request);
    const unsigned port = webkit_authentication_request_get_port(request);
    std::string text = host ? host : "";
    if (text.find(':') != std::string::npos) text = "[" + text + "]";  // an IPv6 address
    if (port != 0 && port != 443) text += ":" + std::to_string(port);
    return text;
}

// Held while the question is open; answered with no certificate if nobody answers it.
class WebKitClientCertificateRequest final : public ClientCertificateRequest {
public:
    explicit WebKitClientCertificateRequest(WebKitAuthenticationRequest* request)
        : request_(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))), host_(hostOf(request)) {
        g_signal_connect(request_.get(), "cancelled", G_CALLBACK(&WebKitClientCertificateRequest::onCancelled), this);
    }
    ~WebKitClientCertificateRequest() override {
        presentNone();
        g_signal_handlers_disconnect_by_data(request_.get(), this);
    }
    WebKitClientCertificateRequest(const WebKitClientCertificateRequest&) = delete;
    WebKitClientCertificateRequest& operator=(const WebKitClientCertificateRequest&) = delete;

    std::string host() const override { return host_; }

    std::shared_ptr<ClientCertificate> load(const ClientCertificateSource& source,
                                            const std::string& password) override {
        GError* error = nullptr;
        GTlsCertificate* certificate = nullptr;
        if (source.kind == ClientCertificateSource::Kind::Token) {
            // A token's certificate is named by a PKCS #11 URI, with a second one for the key if
            // given; `password` plays no part here, as the PIN has a request of its own.
            certificate = g_tls_certificate_new_from_pkcs11_uris(
                source.location.c_str(), source.keyLocation.empty() ? nullptr : source.keyLocation.c_str(), &error);
        } else {
            certificate =
                g_tls_certificate_new_from_file_with_password(source.location.c_str(), password.c_str(), &error);
        }
        if (!certificate) {
            const std::string message = error ? error->message : _("the certificate cannot be read");
            g_clear_error(&error);
            throw PlatformError("certificate", message);
        }
        return std::make_shared<GioClientCertificate>(certificate);
    }

    void present(std::shared_ptr<ClientCertificate> certificate) override {
        // Null for an empty pointer as well as for a certificate of another implementation; both
        // end as no certificate.
        auto* loaded = dynamic_cast<GioClientCertificate*>(certificate.get());
        if (!loaded) {
            presentNone();
            return;
        }
        answer(webkit_credential_new_for_certificate(loaded->get(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE));
    }
    void presentNone() override { answer(nullptr); }

    Subscription onWithdrawn(std::function<void()> listener) override { return withdrawn_.add(std::move(listener)); }

private:
    // "There is none" is an answer too: WebKit goes on without a certificate, and the server
    // decides. A credential is given once.
    void answer(WebKitCredential* credential) {
        // answer() owns the credential on either path, so a late one is freed unsent.
        if (answered_) {
            if (credential) webkit_credential_free(credential);
            return;
        }
        // Set before the call into WebKit, so that an answer made during it would find the request
        // already closed.
        answered_ = true;
        webkit_authentication_request_authenticate(request_.get(), credential);
        if (credential) webkit_credential_free(credential);
    }
    static void onCancelled(WebKitAuthenticationRequest*, gpointer data) {
        auto* self = static_cast<WebKitClientCertificateRequest*>(data);
        // A withdrawn request counts as answered before the listeners hear of it: a present() from
        // one of them, or the destructor later, then sends nothing.
        self->answered_ = true;
        self->withdrawn_.emit();
    }

    GlibPtr<WebKitAuthenticationRequest> request_;
    std::string host_;
    bool answered_ = false;
    ListenerList<> withdrawn_;
};

// The token's PIN, or a cancel; answered once.
class HeldPinRequest {
public:
    explicit HeldPinRequest(WebKitAuthenticationRequest* request)
        : request_(WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request))) {}
    ~HeldPinRequest() { answer(std::nullopt); }
    HeldPinRequest(const HeldPinRequest&) = delete;
    HeldPinRequest& operator=(const HeldPinRequest&) = delete;

    // A null request_ marks the question as answered, so later calls return at once. No value
    // cancels; an empty string is still a PIN and is sent.
    void answer(const std::optional<std::string>& pin) {
        if (!request_) return;
        if (pin) {
            WebKitCredential* credential =
                webkit_credential_new_for_certificate_pin(pin->c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
            webkit_authentication_request_authenticate(request_.get(), credential);
            webkit_credential_free(credential);
        } else {
            webkit_authentication_request_cancel(request_.get());
        }
        request_.reset();
    }

private:
    GlibPtr<WebKitAuthenticationRequest> request_;
};

gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* page = static_cast<WebKitPageState*>(data);
    switch (webkit_authentication_request_get_scheme(request)) {
        case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED:
            // A failure that follows is named for it, whatever handler ran first.
            page->loads.noteClientCertificateAsked(request);
            // If no listener keeps the pointer, the object dies at the end of this statement and
            // its destructor answers with no certificate.
            page->events().clientCertificateRequest.emit(std::make_shared<WebKitClientCertificateRequest>(request));
            return TRUE;
        case WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED: {
            const GTlsPasswordFlags flags = webkit_authentication_request_get_certificate_pin_flags(request);
            auto held = std::make_shared<HeldPinRequest>(request);
            CertificatePinRequest pin;
            pin.host = hostOf(request);
            pin.retry = (flags & G_TLS_PASSWORD_RETRY) != 0;
            pin.finalTry = (flags & G_TLS_PASSWORD_FINAL_TRY) != 0;
            // Each copy of this closure shares `held`: the first answer counts, and when the last
            // copy goes unanswered the destructor cancels the request.
            pin.answer = [held](const std::optional<std::string>& answer) { held->answer(answer); };
            page->events().certificatePinRequest.emit(pin);
            return TRUE;
        }
        default: return FALSE;  // HTTP sign-in: another handler's
    }
}

}  // namespace

void connectClientCertificateHandlers(WebKitWebView* view, WebKitPageState* page) {
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), page);
}

}  // namespace quorvel::webview
