// Who may talk to the desktop bridge: only the top-level document of the entry address's
// origin. Page messages from other origins or from frames are dropped, and every reply
// checks, as it runs, that the current document still has that origin, so a late reply
// never lands in a page the user has navigated to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview/web_view_controller.hpp"

namespace quorvel::webview {

// True when the message came from the top-level document of `appOrigin`.
bool acceptsPageMessage(const std::optional<std::string>& appOrigin, const PageMessage& message);

// The body of the function that delivers a reply payload in the page's world, called with
// the arguments `origin` (the entry address's origin) and `payload` (the JSON text): it
// does nothing unless it runs in the top-level document of `origin`, and otherwise hands
// the text to the page's resolver, which parses it. Its value is null.
const char* replyFunctionBody();

}  // namespace quorvel::webview
