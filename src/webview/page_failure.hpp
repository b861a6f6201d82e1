// Why a page cannot be shown, in words true for this program: the reasons an engine gives
// for a failed load, read from its error domains and codes, the sentence the window shows
// for each, and whether the failure may go away by itself (a server that comes back) or
// needs someone to change something (a certificate nobody trusts).
//
// Every sentence the user reads about a failed page is in page_failure.cpp.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::webview {

enum class LoadFailureReason {
    HostNotFound,       // the name does not resolve
    ConnectionRefused,  // nothing listens there: a server that is stopped
    TimedOut,
    ConnectionReset,  // the server took the connection and dropped it
    Unreachable,      // no route to the host
    Offline,          // this computer has no network at all
    ProxyFailed,
    ProxyNeedsSignIn,
    CertificateUntrusted,
    CertificateExpired,
    CertificateNotYetValid,
    CertificateWrongHost,
    CertificateRevoked,
    CertificateInvalid,  // weak, malformed or otherwise refused
    SecureConnectionFailed,
    ClientCertificateRequired,
    RestrictedPort,
    UnsupportedAddress,
    Other,  // the engine's own words are shown
};

// One failed top-level load as the engine reports it.
struct LoadFailure {
    std::string url;  // the address whose load failed
    LoadFailureReason reason = LoadFailureReason::Other;
    std::string detail;  // the engine's own message, for Other and for logs
};

// What the engine knows of a load error beyond its domain and code.
struct LoadErrorContext {
    bool networkAvailable = true;         // the system has a route to the wider network
    bool clientCertificateAsked = false;  // the server asked for a client certificate during this load
    bool loopbackHost = false;            // the failing address is on this machine
};

// The reason for an engine error given by its domain (the error quark's name, such as
// "g-io-error-quark" or "WebKitNetworkError") and code. Errors that are no failure at all (a
// load replaced by another, turned into a download) are not reasons: see isLoadFailure.
LoadFailureReason loadFailureReasonOf(std::string_view domain, int code, const LoadErrorContext& context);
// False for the engine errors that end a load without it having failed.
bool isLoadFailure(std::string_view domain, int code);
// The reason for a certificate the engine refused, from its GTlsCertificateFlags bits.
LoadFailureReason certificateFailureReasonOf(unsigned flags);

// True when trying again later may work without anybody changing anything: the server or the
// network may come back. Certificate problems and addresses the program cannot load never heal.
bool healsByItself(LoadFailureReason reason);

// True when `url` is a web address on a port that browsers refuse to load pages from (the
// ports of mail, FTP, SSH, X11 and other services that are not the web). WebKit refuses them
// without reporting a failure: it shows an empty page instead.
bool usesRestrictedPort(std::string_view url);

// True when `url` names a host on this machine (loopback addresses, "localhost").
bool isLoopbackAddress(std::string_view url);

// What the window shows about a failure.
struct PageFailure {
    std::string text;
    std::string address;  // the address that failed, shown so the user can read and copy it
    bool heals = false;   // see healsByItself
};

// "The page failed to load. " and the reason; a developer's build (its entry address on this
// machine) adds a hint to start the server when the server was not there.
PageFailure loadFailureOf(const LoadFailure& failure, bool developerBuild);
// The other failures of a web view: its start, its entry address, its page's process.
PageFailure startFailureOf(std::string_view reason, std::string address);
// On Windows it names the WebView2 runtime and its download page.
PageFailure missingRuntimeFailure(std::string address);
inline constexpr const char* kWebView2RuntimePage = "https://developer.microsoft.com/microsoft-edge/webview2/";
PageFailure invalidAddressFailure(std::string address);
// `reason` in a few words, such as "its process crashed".
PageFailure processGoneFailure(std::string_view reason, std::string address);
PageFailure notRespondingFailure(std::string address);

}  // namespace quorvel::webview
