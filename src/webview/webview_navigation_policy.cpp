#include "webview/webview_navigation_policy.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace quorvel::webview {

namespace {

int defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

}  // namespace

std::optional<std::string> webOriginOf(std::string_view url) {
    std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
    if (!uri) return std::nullopt;
    gchar* lowerScheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    std::string scheme = lowerScheme;
    g_free(lowerScheme);
    std::optional<std::string> origin;
    const char* host = g_uri_get_host(uri);
    if (scheme == "file") {
        origin = "file://";
    } else if (defaultPort(scheme) > 0 && host && *host) {
        gchar* ascii = g_hostname_to_ascii(host);
        if (ascii) {
            gchar* lower = g_ascii_strdown(ascii, -1);
            std::string name = lower;
            g_free(lower);
            g_free(ascii);
            if (name.find(':') != std::string::npos) name = "[" + name + "]";
            origin = scheme + "://" + name;
            int port = g_uri_get_port(uri);
            if (port > 0 && port != defaultPort(scheme)) *origin += ":" + std::to_string(port);
        }
    }
    g_uri_unref(uri);
    return origin;
}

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

}  // namespace quorvel::webview
