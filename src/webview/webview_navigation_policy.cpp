#include "webview/webview_navigation_policy.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "bridge/reply_form.hpp"

namespace quorvel::webview {

namespace {

int defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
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
            if (name.find(':') != std::string::npos) name = "[" + name + "]";
            entry.origin = entry.scheme + "://" + name;
            int port = g_uri_get_port(uri);
            if (port > 0 && port != defaultPort(entry.scheme)) *entry.origin += ":" + std::to_string(port);
        }
    }
    return entry;
}

std::optional<std::string> webOriginOf(std::string_view url) { return parseEntryAddress(url).origin; }

bool acceptsPageMessage(const std::optional<std::string>& appOrigin, const PageMessage& message) {
    return appOrigin && message.fromMainFrame && message.senderOrigin == *appOrigin;
}

std::string guardedReplyScript(const std::optional<std::string>& appOrigin, std::string_view script) {
    // Top-level statements, not a function: the engine parses a function's body twice (a
    // syntax check, then in full when it is called), which doubles the cost of a large reply.
    // `window.location` and its `origin` are unforgeable, so the page cannot fake this test.
    // The closing `null;` makes the script's value null whatever the reply returns.
    if (!appOrigin) return "null;";
    const std::string guard = "if (window.location.origin === " + nlohmann::json(*appOrigin).dump() + ") {\n";
    std::string out;
    out.reserve(guard.size() + script.size() + 8);
    out += guard;
    out += script;
    out += "\n}\nnull;";
    return out;
}

const char* replyFunctionBody() {
    // `location` and `top` are unforgeable, so the page cannot fake either test. The page
    // can replace its own resolver, but only in its own document, which is the one the
    // reply is for. The resolver is called as a reply script calls it, with the argument in
    // place of the JSON object.
    static const std::string body = "if (window.location.origin !== origin || window.top !== window) return null;\n" +
                                    std::string(bridge::kReplyPrefix) + "payload" + std::string(bridge::kReplySuffix) +
                                    "\nreturn null;";
    return body.c_str();
}

bool engineShowsScheme(std::string_view scheme) {
    for (std::string_view shown : {"http", "https", "file", "data", "blob", "about", "javascript"}) {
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
    if (userClickedLink && web && target.origin != openerOrigin) return NewWindowPlace::Browser;
    return NewWindowPlace::Popup;
}

}  // namespace quorvel::webview
