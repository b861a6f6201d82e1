// The table from engine errors to what the user reads, with the errors WebKitGTK 2.50 was
// seen to report for each case.
#include "webview/page_failure.hpp"

#include <gtest/gtest.h>

#include "webview/webkit_error_codes.hpp"

namespace quorvel::webview {
namespace {

using R = LoadFailureReason;
// G_TLS_CERTIFICATE_INSECURE: a flag the table has no reason of its own for.
constexpr unsigned kInsecure = 1U << 5;

TEST(PageFailure, EngineErrorsGiveTheirReason) {
    struct Case {
        const char* domain;
        int code;
        R reason;
    };
    const Case cases[] = {
        // Seen: a closed port on 127.0.0.1, a .invalid name, a server that resets the connection.
        {"g-io-error-quark", gio_errors::kIoConnectionRefused, R::ConnectionRefused},
        {"g-resolver-error-quark", gio_errors::kResolverNotFound, R::HostNotFound},
        {"g-io-error-quark", gio_errors::kIoConnectionClosed, R::ConnectionReset},
        {"g-io-error-quark", gio_errors::kIoTimedOut, R::TimedOut},
        {"g-io-error-quark", gio_errors::kIoNetworkUnreachable, R::Unreachable},
        {"g-io-error-quark", gio_errors::kIoProxyFailed, R::ProxyFailed},
        {"g-io-error-quark", gio_errors::kIoProxyNeedAuth, R::ProxyNeedsSignIn},
        {"g-tls-error-quark", gio_errors::kTlsCertificateRequired, R::ClientCertificateRequired},
        {"g-tls-error-quark", gio_errors::kTlsHandshake, R::SecureConnectionFailed},
        {"WebKitPolicyError", 103, R::RestrictedPort},
        {"WebKitNetworkError", 301, R::UnsupportedAddress},
        {"WebKitNetworkError", 399, R::Other},
        {"soup-session-error-quark", 0, R::Other},
        // The same code in another domain is another error.
        {"g-tls-error-quark", gio_errors::kIoConnectionRefused, R::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadFailureReasonOf(c.domain, c.code, {}), c.reason) << c.domain << " " << c.code;
    }
}

TEST(PageFailure, WhatTheEngineKnowsBesidesTheCodeChangesTheReason) {
    // A server that asked for a client certificate ends the handshake with a plain alert
    // ("Peer sent fatal TLS alert: Certificate is required", G_TLS_ERROR_MISC).
    EXPECT_EQ(loadFailureReasonOf("g-tls-error-quark", gio_errors::kTlsMisc, {.clientCertificateAsked = true}),
              R::ClientCertificateRequired);
    EXPECT_EQ(loadFailureReasonOf("g-tls-error-quark", gio_errors::kTlsMisc, {}), R::SecureConnectionFailed);
    // Without any network a name that does not resolve says nothing about the server...
    EXPECT_EQ(loadFailureReasonOf("g-resolver-error-quark", gio_errors::kResolverTemporaryFailure,
                                  {.networkAvailable = false}),
              R::Offline);
    // ...but a refused connection on this machine is still the server, network or not.
    EXPECT_EQ(loadFailureReasonOf("g-io-error-quark", gio_errors::kIoConnectionRefused, {.networkAvailable = false}),
              R::ConnectionRefused);
    EXPECT_EQ(loadFailureReasonOf("g-io-error-quark", gio_errors::kIoNetworkUnreachable,
                                  {.networkAvailable = false, .loopbackHost = true}),
              R::Unreachable);
}

TEST(PageFailure, LoadsThatEndedWithoutFailingAreNoFailure) {
    EXPECT_FALSE(isLoadFailure("WebKitNetworkError", 302));  // replaced by another navigation
    EXPECT_FALSE(isLoadFailure("WebKitPolicyError", 102));   // became a download
    EXPECT_FALSE(isLoadFailure("WebKitMediaError", 204));    // the media player took it
    EXPECT_TRUE(isLoadFailure("g-io-error-quark", gio_errors::kIoConnectionRefused));
}

TEST(PageFailure, CertificateFlagsGiveTheReasonThatMattersMost) {
    // Seen: a self-signed certificate is UNKNOWN_CA; a trusted one for another name BAD_IDENTITY.
    EXPECT_EQ(certificateFailureReasonOf(gio_errors::kCertificateUnknownCa), R::CertificateUntrusted);
    EXPECT_EQ(certificateFailureReasonOf(gio_errors::kCertificateBadIdentity), R::CertificateWrongHost);
    EXPECT_EQ(certificateFailureReasonOf(gio_errors::kCertificateUnknownCa | gio_errors::kCertificateBadIdentity),
              R::CertificateUntrusted);
    EXPECT_EQ(certificateFailureReasonOf(gio_errors::kCertificateExpired | gio_errors::kCertificateBadIdentity),
              R::CertificateExpired);
    EXPECT_EQ(certificateFailureReasonOf(gio_errors::kCertificateNotActivated), R::CertificateNotYetValid);
    EXPECT_EQ(certificateFailureReasonOf(gio_errors::kCertificateRevoked | gio_errors::kCertificateUnknownCa),
              R::CertificateRevoked);
    EXPECT_EQ(certificateFailureReasonOf(kInsecure), R::CertificateInvalid);
}

// What the user reads, and whether it may heal: the server and the network may come back;
// a certificate, a client certificate or an address the program cannot load do not.
TEST(PageFailure, SentencesNameTheHostAndOnlyServerAndNetworkFailuresHeal) {
    struct Case {
        R reason;
        const char* text;
        bool heals;
    };
    const Case cases[] = {
        {R::HostNotFound, "The page failed to load. The server app.example could not be found.", true},
        {R::ConnectionRefused, "The page failed to load. The server app.example refused the connection.", true},
        {R::TimedOut, "The page failed to load. The server app.example did not answer in time.", true},
        {R::ConnectionReset, "The page failed to load. The connection to app.example was reset.", true},
        {R::Offline, "The page failed to load. This computer is offline.", true},
        {R::ProxyFailed, "The page failed to load. The proxy server failed.", true},
        {R::CertificateUntrusted, "The page failed to load. The certificate of app.example is not trusted.", false},
        {R::CertificateExpired, "The page failed to load. The certificate of app.example has expired.", false},
        {R::CertificateWrongHost, "The page failed to load. The certificate of app.example is for another name.",
         false},
        {R::ClientCertificateRequired,
         "The page failed to load. The site app.example asks for a client certificate, and none it accepts was "
         "presented.",
         false},
        {R::Other, "The page failed to load. Something odd happened.", false},
    };
    for (const Case& c : cases) {
        const PageFailure failure =
            loadFailureOf({"https://app.example:8443/notes?id=3", c.reason, "Something odd happened"}, false);
        EXPECT_EQ(failure.text, c.text);
        EXPECT_EQ(failure.heals, c.heals) << c.text;
        EXPECT_EQ(failure.address, "https://app.example:8443/notes?id=3");
    }
    // A developer's build adds its hint where a server of its own may simply not be running.
    EXPECT_EQ(loadFailureOf({"http://127.0.0.1:3000/", R::ConnectionRefused, ""}, true).text,
              "The page failed to load. The server 127.0.0.1 refused the connection. Start the web application's "
              "server or check APP_BASE_URL.");
    EXPECT_EQ(loadFailureOf({"http://127.0.0.1:3000/", R::CertificateUntrusted, ""}, true).text,
              "The page failed to load. The certificate of 127.0.0.1 is not trusted.");
}

TEST(PageFailure, LoopbackAddresses) {
    for (const char* url : {"http://127.0.0.1:3000/", "http://127.8.0.1/", "http://localhost/", "http://[::1]:80/"}) {
        EXPECT_TRUE(isLoopbackAddress(url)) << url;
    }
    for (const char* url : {"https://app.example/", "http://10.0.0.1/", "file:///tmp/x", "nonsense"}) {
        EXPECT_FALSE(isLoopbackAddress(url)) << url;
    }
}

TEST(PageFailure, RestrictedPorts) {
    for (const char* url : {"http://127.0.0.1:6000/", "https://app.example:25/x", "HTTP://host:10080"}) {
        EXPECT_TRUE(usesRestrictedPort(url)) << url;
    }
    for (const char* url : {"http://127.0.0.1:8080/", "https://app.example/", "http://host:80/", "ftp://host:21/",
                            "about:blank", "nonsense"}) {
        EXPECT_FALSE(usesRestrictedPort(url)) << url;
    }
}

}  // namespace
}  // namespace quorvel::webview
