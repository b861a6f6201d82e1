#include "bridge/desktop_host_bridge.hpp"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "bridge/routes.hpp"

namespace quorvel::bridge {

namespace {

// `action` and `requestId` may be absent or null; any other non-string is the page's bug.
std::optional<std::string> optionalString(const Json& request, std::string_view name) {
    const Json* v = memberOf(request, name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        throw std::invalid_argument("request member '" + std::string(name) + "' is a " + v->type_name() +
                                    ", not a string");
    }
    return v->get<std::string>();
}

}  // namespace

Task<void> handleQuorvelDesktopHostMessageDynamic(DesktopHostBridge& bridge, Json message, EvalJs evalJs,
                                                  bool userActivation, bool textBeside) {
    std::string raw;
    if (message.is_string()) {
        raw = std::move(message.get_ref<std::string&>());
    } else {
        if (deeperThan(message, kMaxJsonDepth)) co_return;
        try {
            raw = message.dump();
        } catch (const Json::exception&) {
            co_return;
        }
    }
    co_await handleQuorvelDesktopHostMessage(bridge, std::move(raw), std::move(evalJs), userActivation, textBeside);
}

Task<void> handleQuorvelDesktopHostMessage(DesktopHostBridge& bridge, std::string raw, EvalJs evalJs,
                                           bool userActivation, bool textBeside) {
    // The parser and the value's destructor are iterative, so nesting depth is no danger here.
    Json request = parseJson(raw);
    if (request.is_discarded() || !request.is_object()) co_return;

    const std::optional<std::string> action = optionalString(request, "action");
    std::optional<std::string> requestId = optionalString(request, "requestId");
    if (!action || !requestId || requestId->empty()) co_return;

    const Handler handler = handlerFor(*action);
    if (!handler) co_return;
    // Lives in this frame until the handler is done, and with it the request it refers to.
    const RequestContext context{bridge, request, std::move(*requestId), std::move(evalJs), userActivation, textBeside};
    co_await handler(context);
}

}  // namespace quorvel::bridge
