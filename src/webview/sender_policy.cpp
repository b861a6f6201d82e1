#include "webview/sender_policy.hpp"

#include <nlohmann/json.hpp>

#include "bridge/reply_form.hpp"

namespace quorvel::webview {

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

}  // namespace quorvel::webview
