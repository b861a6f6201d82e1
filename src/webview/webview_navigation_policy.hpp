// Where an address goes: the entry address and the origins pages are told apart by, which
// schemes the engine shows itself, and where a new window a page asks for opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::webview {

// What the host needs to know of its entry address, read with one lenient parse.
struct EntryAddress {
    bool parses = false;  // false: the address cannot be loaded at all
    std::string scheme;   // lower-cased; empty when it does not parse
    // As a page reads it from `location.origin` (see webOriginOf).
    std::optional<std::string> origin;
};
EntryAddress parseEntryAddress(std::string_view url);

// The origin of an address as a page reads it from `location.origin`: "scheme://host" with
// the port only when it is not the scheme's default ("http://127.0.0.1:8080",
// "https://app.example"). Nothing for an address that does not parse or whose origin is
// opaque (no host, or a scheme without network origins).
std::optional<std::string> webOriginOf(std::string_view url);

// Whether the engine shows addresses of this scheme itself. Any other scheme (mailto:, tel:,
// an application's own) belongs to another program: following such a link is never a load,
// and never an error; the user is asked whether to hand it to that program.
bool engineShowsScheme(std::string_view scheme);

// Where a new window the page asks for opens.
enum class NewWindowPlace {
    Popup,    // a window of this program, related to the page (window.opener works)
    Browser,  // the user's own browser: a link to the wider web the user clicked
    Outside,  // a scheme the engine does not show: handled as an outside link
};
// `openerOrigin`: the origin of the page asking; `userClickedLink`: the request comes from
// the user clicking a link (target="_blank", "Open Link in New Window"), not from a script.
NewWindowPlace newWindowPlace(const std::optional<std::string>& openerOrigin, std::string_view targetUrl,
                              bool userClickedLink);

}  // namespace quorvel::webview
