#include "webview/sender_policy.hpp"

#include "bridge/reply_form.hpp"

namespace quorvel::webview {

bool acceptsPageMessage(const std::optional<std::string>& appOrigin, const PageMessage& message) {
    return appOrigin && message.fromMainFrame && message.senderOrigin == *appOrigin;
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

}  // namespace quorvel::webview
