// The error domains and codes of WebKitGTK that mean something to the program, with those of
// GIO it reports for the network and TLS, as plain values, so that the table of failure
// reasons needs no engine nor GLib to be read or tested, on any system. The WebKit engine
// checks them against WebKit's and GIO's own headers when it is compiled.
#pragma once

#include <string_view>

namespace quorvel::webview::webkit_errors {

// The names of the error quarks.
inline constexpr std::string_view kNetworkDomain = "WebKitNetworkError";
inline constexpr std::string_view kPolicyDomain = "WebKitPolicyError";
inline constexpr std::string_view kMediaDomain = "WebKitMediaError";

inline constexpr int kNetworkUnknownProtocol = 301;
inline constexpr int kNetworkCancelled = 302;
inline constexpr int kPolicyCannotShowUri = 101;
inline constexpr int kPolicyFrameLoadInterrupted = 102;  // a download, or another navigation
inline constexpr int kPolicyRestrictedPort = 103;
inline constexpr int kMediaWillHandleLoad = 204;  // the media player took over the load

}  // namespace quorvel::webview::webkit_errors

namespace quorvel::webview::gio_errors {

inline constexpr std::string_view kIoDomain = "g-io-error-quark";
inline constexpr std::string_view kResolverDomain = "g-resolver-error-quark";
inline constexpr std::string_view kTlsDomain = "g-tls-error-quark";

// GResolverError
inline constexpr int kResolverNotFound = 0;
inline constexpr int kResolverTemporaryFailure = 1;
// GIOErrorEnum
inline constexpr int kIoTimedOut = 24;
inline constexpr int kIoHostNotFound = 28;
inline constexpr int kIoHostUnreachable = 37;
inline constexpr int kIoNetworkUnreachable = 38;
inline constexpr int kIoConnectionRefused = 39;
inline constexpr int kIoProxyFailed = 40;
inline constexpr int kIoProxyAuthFailed = 41;
inline constexpr int kIoProxyNeedAuth = 42;
inline constexpr int kIoProxyNotAllowed = 43;
inline constexpr int kIoConnectionClosed = 44;
inline constexpr int kIoNotConnected = 45;
// GTlsError
inline constexpr int kTlsMisc = 1;
inline constexpr int kTlsBadCertificate = 2;
inline constexpr int kTlsNotTls = 3;
inline constexpr int kTlsHandshake = 4;
inline constexpr int kTlsCertificateRequired = 5;
inline constexpr int kTlsEof = 6;
inline constexpr int kTlsInappropriateFallback = 7;
// GTlsCertificateFlags, one bit each
inline constexpr unsigned kCertificateUnknownCa = 1U << 0;
inline constexpr unsigned kCertificateBadIdentity = 1U << 1;
inline constexpr unsigned kCertificateNotActivated = 1U << 2;
inline constexpr unsigned kCertificateExpired = 1U << 3;
inline constexpr unsigned kCertificateRevoked = 1U << 4;

}  // namespace quorvel::webview::gio_errors
