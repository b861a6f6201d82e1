// Addresses the program is asked to open from outside: links of the application's own scheme
// (a sign-in finishing in the user's browser, a link in a mail or a chat) and addresses on its
// command line. A link of the scheme names a page of the application's origin and nothing
// else: `SCHEME://PATH?QUERY#FRAGMENT` (or `SCHEME:PATH...`) is `ORIGIN/PATH?QUERY#FRAGMENT`,
// the link's host part being the first step of the path. A link that could be read as
// another host, port or scheme, however it is encoded, is refused rather than repaired.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::webview {

enum class OpenedAddressPlace {
    App,      // a page of the application: shown in the main window
    Browser,  // a web address of another origin: the user's browser opens it
    Refused,  // opened nowhere
};

struct OpenedAddress {
    OpenedAddressPlace place = OpenedAddressPlace::Refused;
    // App: the address to load, rebuilt on the application's origin; Browser: the address
    // as given; Refused: empty.
    std::string url;
    // Refused: why, in a few words for the log.
    std::string refusal;
};

// Links longer than this are refused: no page address of the application is near it, and the
// whole text would end in the log and the window's notice.
inline constexpr std::size_t kMaxOpenedAddressLength = std::size_t{32} * 1024;

// Where `address` opens, for a program whose links have the scheme `scheme` (lower-case) and
// whose entry address is `entryUrl` (an empty scheme: no links are the program's). A link of the scheme maps as above;
// an http or https address of the entry address's origin opens in the application as well, rebuilt on that origin; any
// other http or https address goes to the browser; the rest is refused.
OpenedAddress openedAddress(std::string_view address, std::string_view scheme, std::string_view entryUrl);

}  // namespace quorvel::webview
