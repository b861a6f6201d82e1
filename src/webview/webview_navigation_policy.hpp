// Who may talk to the desktop bridge: only the top-level document of the entry address's
// origin. Page messages from other origins or from frames are dropped, and every reply
// checks, as it runs, that the current document still has that origin, so a late reply
// never lands in a page the user has navigated to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview/web_view_engine.hpp"

namespace quorvel::webview {

// The origin of an address as a page reads it from `location.origin`: "scheme://host" with
// the port only when it is not the scheme's default ("http://127.0.0.1:8080",
// "https://app.example"). Nothing for an address that does not parse or whose origin is
// opaque (no host, or a scheme without network origins).
std::optional<std::string> webOriginOf(std::string_view url);

// True when the message came from the top-level document of `appOrigin`.
bool acceptsPageMessage(const std::optional<std::string>& appOrigin, const PageMessage& message);

// The script evalJs runs for a reply: the reply inside a test of the current document's
// origin, doing nothing when it is not `appOrigin` (or there is none); its value is null.
std::string guardedReplyScript(const std::optional<std::string>& appOrigin, std::string_view script);

}  // namespace quorvel::webview
