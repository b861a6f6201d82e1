#include "webview/app_links.hpp"

#include <algorithm>
#include <optional>

#include "platform/ascii_text.hpp"
#include "platform/uri.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::webview {

namespace {

OpenedAddress refused(std::string why) { return {OpenedAddressPlace::Refused, {}, std::move(why)}; }

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (equalsIgnoringAsciiCase(text.substr(at, part.size()), part)) return true;
    }
    return false;
}

// The text after "scheme:" when `address` is a link of `scheme` (in any case, as schemes are).
std::optional<std::string_view> afterScheme(std::string_view address, std::string_view scheme) {
    if (scheme.empty() || address.size() <= scheme.size() || address[scheme.size()] != ':') return std::nullopt;
    if (!equalsIgnoringAsciiCase(address.substr(0, scheme.size()), scheme)) return std::nullopt;
    return address.substr(scheme.size() + 1);
}

// Bytes outside ASCII percent-encoded, as a browser sends them; the rest unchanged.
std::string encodedOutsideAscii(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Whether the path of a link could step out of where it seems to point once a server or the
// engine decodes it: a dot segment (written or encoded), an encoded slash or backslash.
bool pathEscapes(std::string_view path) {
    if (containsIgnoringCase(path, "%2f") || containsIgnoringCase(path, "%5c")) return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string segment(path.substr(start, end - start));
        for (std::size_t at = segment.find("%2"); at != std::string::npos; at = segment.find("%2", at + 1)) {
            if (at + 2 < segment.size() && (segment[at + 2] == 'e' || segment[at + 2] == 'E')) {
                segment.replace(at, 3, ".");
            }
        }
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

// `pathAndRest` (a path without its leading slash, then any query and fragment) as an address
// of `origin`, parsed strictly and kept only if its origin is still exactly `origin`.
OpenedAddress onOrigin(const std::string& origin, std::string_view pathAndRest) {
    const std::string joined = origin + "/" + encodedOutsideAscii(pathAndRest);
    const std::optional<UriParts> base = parseUri(origin, UriReading::Strict, UriEscapes::Kept);
    const std::optional<UriParts> uri = parseUri(joined, UriReading::Strict, UriEscapes::Kept);
    if (!base || !uri) return refused("it is not a valid address");
    const bool sameOrigin =
        uri->scheme == base->scheme && uri->host == base->host && uri->port == base->port && !uri->userinfo;
    if (!sameOrigin) return refused("it leads away from the application's origin");
    return {OpenedAddressPlace::App, uriText(*uri), {}};
}

OpenedAddress fromSchemeLink(std::string_view rest, const std::string& origin) {
    // "//" starts the part a link calls its host, which here is only the path's first step.
    if (rest.substr(0, 2) == "//") rest.remove_prefix(2);
    const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    const std::string_view path = rest.substr(0, pathEnd);
    // More slashes after the scheme's two: a link written to look like another host.
    if (!path.empty() && path.front() == '/') return refused("it names a host after the scheme");
    const std::string_view first = path.substr(0, path.find('/'));
    if (first.find_first_of("@:") != std::string_view::npos) return refused("it names a user or a port");
    if (pathEscapes(path)) return refused("its path steps out of itself once decoded");
    return onOrigin(origin, rest);
}

OpenedAddress fromWebAddress(std::string_view address, const std::string& origin) {
    const std::string text(address);
    const std::optional<UriParts> uri = parseUri(text, UriReading::Lenient, UriEscapes::Kept);
    if (!uri) return refused("it is not an address");
    const std::string scheme = asciiLowerCase(uri->scheme);
    if (scheme != "http" && scheme != "https") {
        return refused("it is neither a link of the application nor a web address");
    }
    if (webOriginOf(text) != origin) return {OpenedAddressPlace::Browser, text, {}};
    // Rebuilt on the origin from what the parser read, so that no other reading of the same
    // text can take the page elsewhere.
    std::string rest = uri->path;
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    if (uri->query) rest += "?" + *uri->query;
    if (uri->fragment) rest += "#" + *uri->fragment;
    return onOrigin(origin, rest);
}

}  // namespace

OpenedAddress openedAddress(std::string_view address, std::string_view scheme, std::string_view entryUrl) {
    if (address.size() > kMaxOpenedAddressLength) return refused("it is too long");
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '\\')
            return refused("it holds a space, a control character or a backslash");
    }
    const std::optional<std::string> origin = webOriginOf(entryUrl);
    if (!origin) return refused("the application's entry address has no origin");
    if (const std::optional<std::string_view> rest = afterScheme(address, scheme)) {
        return fromSchemeLink(*rest, *origin);
    }
    return fromWebAddress(address, *origin);
}

}  // namespace quorvel::webview
