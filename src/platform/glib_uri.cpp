// Addresses read into their parts on Linux: GLib's parser.
#include <gio/gio.h>

#include "platform/uri.hpp"

namespace quorvel {

namespace {

std::optional<std::string> textOf(const char* part) {
    if (!part) return std::nullopt;
    return std::string(part);
}

}  // namespace

std::optional<UriParts> parseUri(const std::string& text, UriReading reading, UriEscapes escapes) {
    int flags = G_URI_FLAGS_NONE;
    if (reading == UriReading::Lenient) flags |= G_URI_FLAGS_PARSE_RELAXED;
    if (escapes == UriEscapes::Kept) flags |= G_URI_FLAGS_ENCODED;
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(flags), nullptr);
    if (!uri) return std::nullopt;
    UriParts parts;
    // Scheme and path need no textOf: a parsed GUri has both, though the path may be empty. The
    // port is -1 when the address names none.
    parts.scheme = g_uri_get_scheme(uri);
    parts.userinfo = textOf(g_uri_get_userinfo(uri));
    parts.host = textOf(g_uri_get_host(uri));
    parts.port = g_uri_get_port(uri);
    parts.path = g_uri_get_path(uri);
    parts.query = textOf(g_uri_get_query(uri));
    parts.fragment = textOf(g_uri_get_fragment(uri));
    return parts;
}

// Labels with other letters take their "xn--" form: "bücher.example" gives
// "xn--bcher-kva.example". Nothing when GLib cannot convert the name.
std::optional<std::string> asciiHostName(const std::string& host) {
    g_autofree gchar* ascii = g_hostname_to_ascii(host.c_str());
    if (!ascii) return std::nullopt;
    g_autofree gchar* lower = g_ascii_strdown(ascii, -1);
    return std::string(lower);
}

bool isLoopbackIpAddress(const std::string& host) {
    g_autoptr(GInetAddress) address = g_inet_address_new_from_string(host.c_str());
    return address && g_inet_address_get_is_loopback(address);
}

}  // namespace quorvel
