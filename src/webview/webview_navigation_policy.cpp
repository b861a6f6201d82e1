/*
 * Reads addresses with GLib and decides where a new window opens. The one parse builds origins in
 * a single normal form, so newWindowPlace can compare opener and target as plain strings. Nothing
 * is kept between calls.
 */
#include "webview/webview_navigation_policy.hpp"

#include <glib.h>

namespace quorvel::webview {

namespace {

int defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    // Not above zero, which parseEntryAddress reads as a scheme without a network origin.
    return -1;
}

}  // namespace

EntryAddress parseEntryAddress(std::string_view url) {
    EntryAddress entry;
    std::string text(url);
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri) return entry;
    entry.parses = true;
    g_autofree gchar* lowerScheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    entry.scheme = lowerScheme;
    const char* host = g_uri_get_host(uri);
    if (entry.scheme == "file") {
        entry.origin = "file://";
    } else if (defaultPort(entry.scheme) > 0 && host && *host) {
        g_autofree gchar* ascii = g_hostname_to_ascii(host);
        if (ascii) {
            g_autofree gchar* lower = g_ascii_strdown(ascii, -1);
            std::string name = lower;
            // GLib returns an IPv6 host without its brackets, so they go back on: "::1" becomes
            // "[::1]".
            if (name.find(':') != std::string::npos) name = "[" + name + "]";
            entry.origin = entry.scheme + "://" + name;
            int port = g_uri_get_port(uri);
            if (port > 0 && port != defaultPort(entry.scheme)) *entry.origin += ":" + std::to_string(port);
        }
    }
    return entry;
}

std::optional<std::string> webOriginOf(std::string_view url) { return parseEntryAddress(url).origin; }

bool engineShowsScheme(std::string_view scheme) {
    for (std::string_view shown : {"http", "https", "file", "data", "blob", "about", "javascript"}) {
        // Without the size check "httpx" would pass as "http", and a shorter view could be read
        // past its end.
        if (scheme.size() == shown.size() && g_ascii_strncasecmp(scheme.data(), shown.data(), shown.size()) == 0) {
            return true;
        }
    }
    return false;
}

NewWindowPlace newWindowPlace(const std::optional<std::string>& openerOrigin, std::string_view targetUrl,
                              bool userClickedLink) {
    const EntryAddress target = parseEntryAddress(targetUrl);
    // An empty address is window.open() with no page yet: a popup the opener fills itself.
    if (target.parses && !engineShowsScheme(target.scheme)) return NewWindowPlace::Outside;
    const bool web = target.scheme == "http" || target.scheme == "https";
    // An opener without an origin differs from any target that has one, so its clicked web links
    // go to the browser.
    if (userClickedLink && web && target.origin != openerOrigin) return NewWindowPlace::Browser;
    return NewWindowPlace::Popup;
}

}  // namespace quorvel::webview
