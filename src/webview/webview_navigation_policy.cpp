/*
 * Reduces an address to a scheme and an origin, then picks a new window's place from them. Origins
 * are compared as plain text, so the opener's must be spelled the way parseEntryAddress builds
 * them.
 */
#include "webview/webview_navigation_policy.hpp"

#include "platform/ascii_text.hpp"
#include "platform/uri.hpp"

namespace quorvel::webview {

namespace {

// A positive result also marks the schemes that get an origin from their host; with -1, as for
// mailto, the origin stays empty.
int defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

}  // namespace

EntryAddress parseEntryAddress(std::string_view url) {
    EntryAddress entry;
    const std::optional<UriParts> uri = parseUri(std::string(url), UriReading::Lenient, UriEscapes::Decoded);
    if (!uri) return entry;
    entry.parses = true;
    entry.scheme = asciiLowerCase(uri->scheme);
    if (entry.scheme == "file") {
        entry.origin = "file://";
    } else if (defaultPort(entry.scheme) > 0 && uri->host && !uri->host->empty()) {
        if (std::optional<std::string> name = asciiHostName(*uri->host)) {
            // A colon here means an IPv6 address: ::1 becomes [::1], which keeps it apart from a
            // port.
            if (name->find(':') != std::string::npos) *name = "[" + *name + "]";
            entry.origin = entry.scheme + "://" + *name;
            // On https, port 443 is dropped and 8443 is kept.
            if (uri->port > 0 && uri->port != defaultPort(entry.scheme)) {
                *entry.origin += ":" + std::to_string(uri->port);
            }
        }
    }
    return entry;
}

std::optional<std::string> webOriginOf(std::string_view url) { return parseEntryAddress(url).origin; }

bool engineShowsScheme(std::string_view scheme) {
    for (std::string_view shown : {"http", "https", "file", "data", "blob", "about", "javascript"}) {
        if (equalsIgnoringAsciiCase(scheme, shown)) return true;
    }
    return false;
}

NewWindowPlace newWindowPlace(const std::optional<std::string>& openerOrigin, std::string_view targetUrl,
                              bool userClickedLink) {
    const EntryAddress target = parseEntryAddress(targetUrl);
    // An empty address is window.open() with no page yet: a popup the opener fills itself.
    if (target.parses && !engineShowsScheme(target.scheme)) return NewWindowPlace::Outside;
    const bool web = target.scheme == "http" || target.scheme == "https";
    // Scheme and port count too: a clicked link from https to http on the same host goes to the
    // browser.
    if (userClickedLink && web && target.origin != openerOrigin) return NewWindowPlace::Browser;
    return NewWindowPlace::Popup;
}

}  // namespace quorvel::webview
