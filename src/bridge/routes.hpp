// Which handler answers which `action`.
#pragma once

#include <string_view>
#include <vector>

#include "bridge/request_context.hpp"

namespace quorvel::bridge {

using Handler = Task<void> (*)(const RequestContext& request);

// The handler of `action`, matched exactly (case included); nullptr for an action the
// bridge does not know, which is left unanswered.
Handler handlerFor(std::string_view action);

// Every action the router answers; held to the page API's list of calls
// (page_actions.json) by a unit test.
std::vector<std::string_view> routedActions();

}  // namespace quorvel::bridge
