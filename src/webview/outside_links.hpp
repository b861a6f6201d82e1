// A link the engine does not show itself, as a page hands it to the program.
#pragma once

#include <optional>
#include <string>

namespace quorvel::webview {

// Another program's scheme (mailto:, tel:, an application's own), or a web address the user
// clicked to open in a new window on another site, which belongs in the user's browser. The
// engine has already declined to load it.
struct OutsideLink {
    std::string url;
    std::string scheme;                 // lower-cased
    std::optional<std::string> origin;  // the origin of the page that asked, if it has one
    bool userClickedWebLink = false;    // an http(s) link the user clicked: no need to ask
};

}  // namespace quorvel::webview
