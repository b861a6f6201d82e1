/*
 * Turns what went wrong with a page into a reason and then into the translated text a user reads.
 * For a failed load, isLoadFailure tells real failures from loads that merely ended another way,
 * and loadFailureReasonOf or certificateFailureReasonOf reduces the engine's error or certificate
 * flags to one LoadFailureReason. loadFailureOf then builds the PageFailure from that reason: the
 * sentence, the address concerned and whether the trouble may pass without the user. The remaining
 * builders cover failures that have no such reason, such as a failed start or a page that went
 * silent. The functions keep no state between calls, so their order matters only through the
 * values handed on.
 */
#include "webview/page_failure.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "platform/ascii_text.hpp"
#include "platform/i18n.hpp"
#include "platform/uri.hpp"
#include "webview/webkit_error_codes.hpp"

namespace quorvel::webview {

namespace {

using gio_errors::kIoDomain;
using gio_errors::kResolverDomain;
using gio_errors::kTlsDomain;

// One row of the lookup table. An error is identified by domain and code together, because each
// domain numbers its codes on its own and the same number can mean something else in another one.
struct ErrorRow {
    std::string_view domain;
    int code;
    LoadFailureReason reason;
};

// What each engine error means for the user. The codes are those WebKitGTK 2.50 reports
// here: a stopped server is G_IO_ERROR_CONNECTION_REFUSED, a name that does not resolve is
// G_RESOLVER_ERROR_NOT_FOUND, a server that drops the connection is
// G_IO_ERROR_CONNECTION_CLOSED ("Connection reset by peer"), and a server asking for a
// client certificate ends the handshake with a TLS alert, G_TLS_ERROR_MISC, after the
// engine's "authenticate" request for one.
constexpr std::array kErrorTable{
    ErrorRow{kResolverDomain, gio_errors::kResolverNotFound, LoadFailureReason::HostNotFound},
    ErrorRow{kResolverDomain, gio_errors::kResolverTemporaryFailure, LoadFailureReason::HostNotFound},
    ErrorRow{kIoDomain, gio_errors::kIoHostNotFound, LoadFailureReason::HostNotFound},
    ErrorRow{kIoDomain, gio_errors::kIoConnectionRefused, LoadFailureReason::ConnectionRefused},
    ErrorRow{kIoDomain, gio_errors::kIoTimedOut, LoadFailureReason::TimedOut},
    ErrorRow{kIoDomain, gio_errors::kIoConnectionClosed, LoadFailureReason::ConnectionReset},
    ErrorRow{kIoDomain, gio_errors::kIoNotConnected, LoadFailureReason::ConnectionReset},
    ErrorRow{kIoDomain, gio_errors::kIoHostUnreachable, LoadFailureReason::Unreachable},
    ErrorRow{kIoDomain, gio_errors::kIoNetworkUnreachable, LoadFailureReason::Unreachable},
    ErrorRow{kIoDomain, gio_errors::kIoProxyFailed, LoadFailureReason::ProxyFailed},
    ErrorRow{kIoDomain, gio_errors::kIoProxyNotAllowed, LoadFailureReason::ProxyFailed},
    ErrorRow{kIoDomain, gio_errors::kIoProxyAuthFailed, LoadFailureReason::ProxyNeedsSignIn},
    ErrorRow{kIoDomain, gio_errors::kIoProxyNeedAuth, LoadFailureReason::ProxyNeedsSignIn},
    ErrorRow{kTlsDomain, gio_errors::kTlsBadCertificate, LoadFailureReason::CertificateInvalid},
    ErrorRow{kTlsDomain, gio_errors::kTlsCertificateRequired, LoadFailureReason::ClientCertificateRequired},
    ErrorRow{kTlsDomain, gio_errors::kTlsMisc, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, gio_errors::kTlsNotTls, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, gio_errors::kTlsHandshake, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, gio_errors::kTlsEof, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, gio_errors::kTlsInappropriateFallback, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{webkit_errors::kNetworkDomain, webkit_errors::kNetworkUnknownProtocol,
             LoadFailureReason::UnsupportedAddress},
    ErrorRow{webkit_errors::kPolicyDomain, webkit_errors::kPolicyCannotShowUri, LoadFailureReason::UnsupportedAddress},
    ErrorRow{webkit_errors::kPolicyDomain, webkit_errors::kPolicyRestrictedPort, LoadFailureReason::RestrictedPort},
};

// Failures that say nothing about the host when the computer has no network at all.
bool meansNoNetwork(LoadFailureReason reason) {
    // A refused or reset connection is left out on purpose: some machine was reached to give that
    // answer, so it does say something about the host.
    return reason == LoadFailureReason::HostNotFound || reason == LoadFailureReason::Unreachable ||
           reason == LoadFailureReason::TimedOut;
}

std::string hostOf(std::string_view url) {
    const std::string text(url);
    const std::optional<UriParts> uri = parseUri(text, UriReading::Lenient, UriEscapes::Decoded);
    return uri && uri->host && !uri->host->empty() ? *uri->host : text;
}

// The sentence for each reason; `host` names the server, `detail` is the engine's message.
std::string reasonSentence(LoadFailureReason reason, const std::string& host, const std::string& detail) {
    // Borrowed from `host`, which outlives every use here; formatted() takes it as a C string for
    // %s.
    const char* h = host.c_str();
    // Every reason but Other returns from its own case. There is no default, so a compiler that
    // checks enum switches can point out a reason added later without a sentence.
    switch (reason) {
        case LoadFailureReason::HostNotFound: return formatted(_("The server %s could not be found."), h);
        case LoadFailureReason::ConnectionRefused: return formatted(_("The server %s refused the connection."), h);
        case LoadFailureReason::TimedOut: return formatted(_("The server %s did not answer in time."), h);
        case LoadFailureReason::ConnectionReset: return formatted(_("The connection to %s was reset."), h);
        case LoadFailureReason::Unreachable:
            return formatted(_("The server %s cannot be reached from this network."), h);
        case LoadFailureReason::Offline: return _("This computer is offline.");
        case LoadFailureReason::ProxyFailed: return _("The proxy server failed.");
        case LoadFailureReason::ProxyNeedsSignIn: return _("The proxy server asks for a sign-in.");
        case LoadFailureReason::CertificateUntrusted: return formatted(_("The certificate of %s is not trusted."), h);
        case LoadFailureReason::CertificateExpired: return formatted(_("The certificate of %s has expired."), h);
        case LoadFailureReason::CertificateNotYetValid:
            return formatted(_("The certificate of %s is not valid yet."), h);
        case LoadFailureReason::CertificateWrongHost:
            return formatted(_("The certificate of %s is for another name."), h);
        case LoadFailureReason::CertificateRevoked: return formatted(_("The certificate of %s has been revoked."), h);
        case LoadFailureReason::CertificateInvalid: return formatted(_("The certificate of %s is not valid."), h);
        case LoadFailureReason::SecureConnectionFailed:
            return formatted(_("A secure connection to %s could not be made."), h);
        case LoadFailureReason::ClientCertificateRequired:
            return formatted(_("The site %s asks for a client certificate, and none it accepts was presented."), h);
        case LoadFailureReason::RestrictedPort: return _("The address uses a port that is not allowed for web pages.");
        case LoadFailureReason::UnsupportedAddress: return _("This kind of address cannot be shown here.");
        case LoadFailureReason::Other: break;
    }
    // Reached for Other, where the engine's own message is all there is to show. The empty test
    // has to come first, because back() on an empty string is undefined. "Socket closed" becomes
    // "Socket closed." while a message already ending in a full stop stays as it is.
    if (detail.empty()) return _("The engine gave no reason.");
    return detail.back() == '.' ? detail : detail + ".";
}

}  // namespace

// Looks the error up in the table first, then lets the circumstances in `context` overrule the
// result. An error with no row stays Other, and its text then comes from the engine's message.
LoadFailureReason loadFailureReasonOf(std::string_view domain, int code, const LoadErrorContext& context) {
    LoadFailureReason reason = LoadFailureReason::Other;
    for (const ErrorRow& row : kErrorTable) {
        if (row.domain == domain && row.code == code) {
            reason = row.reason;
            break;
        }
    }
    // The server ended the handshake after asking for a certificate of the user's: it wants
    // one, whatever alert it chose to say so.
    if (context.clientCertificateAsked && domain == kTlsDomain) return LoadFailureReason::ClientCertificateRequired;
    // A loopback host is reachable without any network, so its failures keep their own reason.
    // With the network down, a name that does not resolve becomes Offline, but a refused
    // connection stays ConnectionRefused because meansNoNetwork does not list it.
    if (!context.networkAvailable && !context.loopbackHost && meansNoNetwork(reason)) return LoadFailureReason::Offline;
    return reason;
}

// The engine also reports an error when a load was cancelled, interrupted by a policy decision or
// handed over to media playback; these three are no failure to show. Everything else counts as
// one, including domains and codes the table does not know.
bool isLoadFailure(std::string_view domain, int code) {
    if (domain == webkit_errors::kNetworkDomain && code == webkit_errors::kNetworkCancelled) return false;
    if (domain == webkit_errors::kPolicyDomain && code == webkit_errors::kPolicyFrameLoadInterrupted) return false;
    return !(domain == webkit_errors::kMediaDomain && code == webkit_errors::kMediaWillHandleLoad);
}

// `flags` is a bit set and several can be set at once, but the user is told one reason. Expired
// together with unknown issuer gives CertificateUntrusted, because that row stands earlier.
LoadFailureReason certificateFailureReasonOf(unsigned flags) {
    // The first that applies: a certificate nobody vouches for is not trusted, whatever its
    // dates and names say.
    constexpr std::array order{
        std::pair{gio_errors::kCertificateRevoked, LoadFailureReason::CertificateRevoked},
        std::pair{gio_errors::kCertificateUnknownCa, LoadFailureReason::CertificateUntrusted},
        std::pair{gio_errors::kCertificateExpired, LoadFailureReason::CertificateExpired},
        std::pair{gio_errors::kCertificateNotActivated, LoadFailureReason::CertificateNotYetValid},
        std::pair{gio_errors::kCertificateBadIdentity, LoadFailureReason::CertificateWrongHost},
    };
    for (const auto& [flag, reason] : order) {
        if ((flags & flag) != 0) return reason;
    }
    // No listed flag was set, which includes flags of 0 and bits the list does not name.
    return LoadFailureReason::CertificateInvalid;
}

// True for trouble that can pass while the user does nothing, such as a server that comes back.
// ProxyFailed is among these but ProxyNeedsSignIn is not, since a sign-in needs the user. A reason
// added later counts as not healing until it is listed here.
bool healsByItself(LoadFailureReason reason) {
    switch (reason) {
        case LoadFailureReason::HostNotFound:
        case LoadFailureReason::ConnectionRefused:
        case LoadFailureReason::TimedOut:
        case LoadFailureReason::ConnectionReset:
        case LoadFailureReason::Unreachable:
        case LoadFailureReason::Offline:
        case LoadFailureReason::ProxyFailed: return true;
        default: return false;
    }
}

bool usesRestrictedPort(std::string_view url) {
    // The list browsers share (the "bad ports" of the Fetch standard).
    constexpr std::array<int, 82> kRestricted{
        1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
        69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
        135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
        540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
        4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
    const std::optional<UriParts> uri = parseUri(std::string(url), UriReading::Lenient, UriEscapes::Decoded);
    if (!uri || (!equalsIgnoringAsciiCase(uri->scheme, "http") && !equalsIgnoringAsciiCase(uri->scheme, "https"))) {
        return false;
    }
    const int port = uri->port;
    return std::find(kRestricted.begin(), kRestricted.end(), port) != kRestricted.end();
}

// Goes by the host as written in the address: "localhost" in any letter case, or a loopback IP
// address. An address without a host gives false.
bool isLoopbackAddress(std::string_view url) {
    const std::optional<UriParts> uri = parseUri(std::string(url), UriReading::Lenient, UriEscapes::Decoded);
    if (!uri || !uri->host || uri->host->empty()) return false;
    return equalsIgnoringAsciiCase(*uri->host, "localhost") || isLoopbackIpAddress(*uri->host);
}

PageFailure loadFailureOf(const LoadFailure& failure, bool developerBuild) {
    std::string text = std::string(_("The page failed to load.")) + " " +
                       reasonSentence(failure.reason, hostOf(failure.url), failure.detail);
    // Narrower than healsByItself: Unreachable, Offline and ProxyFailed point at the network or
    // the proxy, where starting the application's server would not help.
    const bool serverAway =
        failure.reason == LoadFailureReason::ConnectionRefused || failure.reason == LoadFailureReason::HostNotFound ||
        failure.reason == LoadFailureReason::ConnectionReset || failure.reason == LoadFailureReason::TimedOut;
    if (developerBuild && serverAway)
        text += std::string(" ") + _("Start the web application's server or check APP_BASE_URL.");
    return {std::move(text), failure.url, healsByItself(failure.reason)};
}

// `reason` is copied into a string because a string_view need not end in a null character, which
// %s relies on.
PageFailure startFailureOf(std::string_view reason, std::string address) {
    return {formatted(_("The web view failed to start: %s"), std::string(reason).c_str()), std::move(address), false};
}

PageFailure missingRuntimeFailure(std::string address) {
#ifdef _WIN32
    // Windows users install the runtime themselves, from Microsoft's page for it.
    return {formatted(_("Microsoft Edge WebView2 Runtime is not installed. Install it from %s then restart quorvel."),
                      kWebView2RuntimePage),
            std::move(address), false};
#else
    return {_("The web engine this program needs is not installed."), std::move(address), false};
#endif
}

// `address` is used twice. Braced initialisers are evaluated left to right, so the text is
// formatted before the address is moved away; swapping the two would print a moved-from string.
PageFailure invalidAddressFailure(std::string address) {
    return {formatted(_("Invalid APP_BASE_URL: %s"), address.c_str()), std::move(address), false};
}

// The sentence brings its own full stop, so `reason` should come without one: "it crashed" gives
// "The page stopped working: it crashed."
PageFailure processGoneFailure(std::string_view reason, std::string address) {
    return {formatted(_("The page stopped working: %s."), std::string(reason).c_str()), std::move(address), false};
}

PageFailure notRespondingFailure(std::string address) {
    return {_("The page is not responding."), std::move(address), false};
}

}  // namespace quorvel::webview
