/*
 * Translates what the engine reports about a page into a reason, and a reason into the text,
 * address and retry hint of a PageFailure. An engine error is first put to isLoadFailure, since
 * loadFailureReasonOf has no answer for "not a failure"; a refused certificate goes through
 * certificateFailureReasonOf instead. The reason then travels in a LoadFailure to loadFailureOf,
 * which builds the sentence and asks healsByItself. Failures outside a load have their own small
 * builders at the end. The functions share only constant tables, so none depends on an earlier
 * call.
 */
#include "webview/page_failure.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/i18n.hpp"
#include "webview/webkit_error_codes.hpp"

namespace quorvel::webview {

namespace {

// GLib numbers its error quarks at run time, so domains are told apart by the quark's name, which
// can be a constant.
constexpr std::string_view kIoDomain = "g-io-error-quark";
constexpr std::string_view kResolverDomain = "g-resolver-error-quark";
constexpr std::string_view kTlsDomain = "g-tls-error-quark";

// A code means something only together with its domain: 1 is G_RESOLVER_ERROR_TEMPORARY_FAILURE in
// one and G_TLS_ERROR_MISC in another. A row therefore matches on both.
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
    ErrorRow{kResolverDomain, G_RESOLVER_ERROR_NOT_FOUND, LoadFailureReason::HostNotFound},
    ErrorRow{kResolverDomain, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailureReason::HostNotFound},
    ErrorRow{kIoDomain, G_IO_ERROR_HOST_NOT_FOUND, LoadFailureReason::HostNotFound},
    ErrorRow{kIoDomain, G_IO_ERROR_CONNECTION_REFUSED, LoadFailureReason::ConnectionRefused},
    ErrorRow{kIoDomain, G_IO_ERROR_TIMED_OUT, LoadFailureReason::TimedOut},
    ErrorRow{kIoDomain, G_IO_ERROR_CONNECTION_CLOSED, LoadFailureReason::ConnectionReset},
    ErrorRow{kIoDomain, G_IO_ERROR_NOT_CONNECTED, LoadFailureReason::ConnectionReset},
    ErrorRow{kIoDomain, G_IO_ERROR_HOST_UNREACHABLE, LoadFailureReason::Unreachable},
    ErrorRow{kIoDomain, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailureReason::Unreachable},
    ErrorRow{kIoDomain, G_IO_ERROR_PROXY_FAILED, LoadFailureReason::ProxyFailed},
    ErrorRow{kIoDomain, G_IO_ERROR_PROXY_NOT_ALLOWED, LoadFailureReason::ProxyFailed},
    ErrorRow{kIoDomain, G_IO_ERROR_PROXY_AUTH_FAILED, LoadFailureReason::ProxyNeedsSignIn},
    ErrorRow{kIoDomain, G_IO_ERROR_PROXY_NEED_AUTH, LoadFailureReason::ProxyNeedsSignIn},
    ErrorRow{kTlsDomain, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailureReason::CertificateInvalid},
    ErrorRow{kTlsDomain, G_TLS_ERROR_CERTIFICATE_REQUIRED, LoadFailureReason::ClientCertificateRequired},
    ErrorRow{kTlsDomain, G_TLS_ERROR_MISC, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, G_TLS_ERROR_NOT_TLS, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, G_TLS_ERROR_HANDSHAKE, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, G_TLS_ERROR_EOF, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{kTlsDomain, G_TLS_ERROR_INAPPROPRIATE_FALLBACK, LoadFailureReason::SecureConnectionFailed},
    ErrorRow{webkit_errors::kNetworkDomain, webkit_errors::kNetworkUnknownProtocol,
             LoadFailureReason::UnsupportedAddress},
    ErrorRow{webkit_errors::kPolicyDomain, webkit_errors::kPolicyCannotShowUri, LoadFailureReason::UnsupportedAddress},
    ErrorRow{webkit_errors::kPolicyDomain, webkit_errors::kPolicyRestrictedPort, LoadFailureReason::RestrictedPort},
};

// Failures that say nothing about the host when the computer has no network at all.
bool meansNoNetwork(LoadFailureReason reason) {
    // A refused or reset connection is not in this list: something at the other end had to answer
    // for it to happen, so being offline does not explain it.
    return reason == LoadFailureReason::HostNotFound || reason == LoadFailureReason::Unreachable ||
           reason == LoadFailureReason::TimedOut;
}

std::string hostOf(std::string_view url) {
    // GLib wants a terminated string, which a string_view does not promise; hence the copy, here
    // and in the other address checks below.
    const std::string text(url);
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    // `host` points into `uri`, which is freed on return; the result is a std::string of its own
    // by then.
    return host && *host ? host : text;
}

// The sentence for each reason; `host` names the server, `detail` is the engine's message.
std::string reasonSentence(LoadFailureReason reason, const std::string& host, const std::string& detail) {
    const char* h = host.c_str();
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a reason added without a sentence. Only Other leaves the switch, and only then is
    // `detail` shown.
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
    // The empty test has to come first, because back() on an empty string is undefined. A detail
    // of "Socket error" becomes "Socket error."; one that already ends in a full stop stays as it
    // is.
    if (detail.empty()) return _("The engine gave no reason.");
    return detail.back() == '.' ? detail : detail + ".";
}

}  // namespace

// The table gives a first reason, which the context can then overrule. The certificate request is
// looked at first and overrules any code of the TLS domain, listed in the table or not. Example:
// G_RESOLVER_ERROR_NOT_FOUND is HostNotFound in the table, and becomes Offline when the network is
// away and the host is not on this machine.
LoadFailureReason loadFailureReasonOf(std::string_view domain, int code, const LoadErrorContext& context) {
    // Stays Other when no row matches, which makes the window show the engine's own message.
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
    // A server on this machine is reached without any network, so its failures keep their own
    // reason even when the computer is offline.
    if (!context.networkAvailable && !context.loopbackHost && meansNoNetwork(reason)) return LoadFailureReason::Offline;
    return reason;
}

// Three domain and code pairs end a load without a failure: it was cancelled, interrupted by a
// policy decision, or handed to the media player. Everything else, unknown errors included, counts
// as a failure. Ask this before loadFailureReasonOf, which would call these three Other.
bool isLoadFailure(std::string_view domain, int code) {
    if (domain == webkit_errors::kNetworkDomain && code == webkit_errors::kNetworkCancelled) return false;
    if (domain == webkit_errors::kPolicyDomain && code == webkit_errors::kPolicyFrameLoadInterrupted) return false;
    return !(domain == webkit_errors::kMediaDomain && code == webkit_errors::kMediaWillHandleLoad);
}

// Several bits may be set at once, but one reason is returned, so the order of the array decides.
// Unknown CA (1) and expired (8) together are 9, and the result is CertificateUntrusted.
LoadFailureReason certificateFailureReasonOf(unsigned flags) {
    // The first that applies: a certificate nobody vouches for is not trusted, whatever its
    // dates and names say.
    constexpr std::array order{
        std::pair{G_TLS_CERTIFICATE_REVOKED, LoadFailureReason::CertificateRevoked},
        std::pair{G_TLS_CERTIFICATE_UNKNOWN_CA, LoadFailureReason::CertificateUntrusted},
        std::pair{G_TLS_CERTIFICATE_EXPIRED, LoadFailureReason::CertificateExpired},
        std::pair{G_TLS_CERTIFICATE_NOT_ACTIVATED, LoadFailureReason::CertificateNotYetValid},
        std::pair{G_TLS_CERTIFICATE_BAD_IDENTITY, LoadFailureReason::CertificateWrongHost},
    };
    for (const auto& [flag, reason] : order) {
        if ((flags & static_cast<unsigned>(flag)) != 0) return reason;
    }
    // Reached when none of the listed bits is set, for example with G_TLS_CERTIFICATE_INSECURE
    // alone, and also for flags of 0.
    return LoadFailureReason::CertificateInvalid;
}

// The result ends up in PageFailure::heals. A proxy that failed may recover, but one that wants a
// sign-in needs a person, so the two proxy reasons differ. A reason added to the enum counts as
// not healing until it is listed here.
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

// The array's size is written out and has to follow the list: one port too many does not compile,
// while one removed without lowering the 82 leaves a 0 at the end. Text that is no absolute
// address gives false.
bool usesRestrictedPort(std::string_view url) {
    // The list browsers share (the "bad ports" of the Fetch standard).
    constexpr std::array<int, 82> kRestricted{
        1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
        69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
        135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
        540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
        4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
    const std::string text(url);
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    if (!scheme || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0)) {
        return false;
    }
    const int port = g_uri_get_port(uri);
    return std::find(kRestricted.begin(), kRestricted.end(), port) != kRestricted.end();
}

bool isLoopbackAddress(std::string_view url) {
    const std::string text(url);
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    if (!host || !*host) return false;
    if (g_ascii_strcasecmp(host, "localhost") == 0) return true;
    // Null for anything that is not a literal IP address, hence the test before it is used.
    g_autoptr(GInetAddress) address = g_inet_address_new_from_string(host);
    return address && g_inet_address_get_is_loopback(address);
}

PageFailure loadFailureOf(const LoadFailure& failure, bool developerBuild) {
    std::string text = std::string(_("The page failed to load.")) + " " +
                       reasonSentence(failure.reason, hostOf(failure.url), failure.detail);
    // Narrower than healsByItself: Offline, Unreachable and ProxyFailed may heal too, but starting
    // the application's server would not help there.
    const bool serverAway =
        failure.reason == LoadFailureReason::ConnectionRefused || failure.reason == LoadFailureReason::HostNotFound ||
        failure.reason == LoadFailureReason::ConnectionReset || failure.reason == LoadFailureReason::TimedOut;
    if (developerBuild && serverAway)
        text += std::string(" ") + _("Start the web application's server or check APP_BASE_URL.");
    return {std::move(text), failure.url, healsByItself(failure.reason)};
}

// This builder and those below set `heals` to false directly, as they have no LoadFailureReason to
// ask healsByItself about.
PageFailure startFailureOf(std::string_view reason, std::string address) {
    return {formatted(_("The web view failed to start: %s"), std::string(reason).c_str()), std::move(address), false};
}

PageFailure missingRuntimeFailure(std::string address) {
    return {_("The web engine this program needs is not installed."), std::move(address), false};
}

// `address` is both read and moved from. That works because a braced list is evaluated from left
// to right, so the text is built before the move; the order of the two must stay.
PageFailure invalidAddressFailure(std::string address) {
    return {formatted(_("Invalid APP_BASE_URL: %s"), address.c_str()), std::move(address), false};
}

// The sentence brings its own full stop, so `reason` comes without one: "its process crashed"
// gives "The page stopped working: its process crashed."
PageFailure processGoneFailure(std::string_view reason, std::string address) {
    return {formatted(_("The page stopped working: %s."), std::string(reason).c_str()), std::move(address), false};
}

PageFailure notRespondingFailure(std::string address) {
    return {_("The page is not responding."), std::move(address), false};
}

}  // namespace quorvel::webview
