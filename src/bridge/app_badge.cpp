// setAppBadge: the page's count of waiting items (navigator.setAppBadge and clearAppBadge,
// which the bootstrap script provides) handed to the desktop's badge on the program's icon.
#include <cstdint>
#include <optional>

#include "bridge/handlers.hpp"

namespace quorvel::bridge::handlers {

// `count`: a whole number from 0 (no badge) up, or null for a mark without a number.
Task<void> setAppBadge(const RequestContext& request) {
    const Json* count = request.member("count");
    std::optional<std::uint64_t> shown;
    if (count && !count->is_null()) {
        // The page's script checked the number already (a whole one, 0 or more, at most 2^53 - 1).
        if (!count->is_number_unsigned()) {
            co_await request.error("invalid_badge");
            co_return;
        }
        shown = count->get<std::uint64_t>();
    }
    if (!request.bridge.appBadge) {
        co_await request.error("badge_unavailable");
        co_return;
    }
    request.bridge.appBadge->show(shown);
    co_await request.result(true);
}

}  // namespace quorvel::bridge::handlers
