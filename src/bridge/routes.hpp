// Which handler answers which `action`.
#pragma once

#include <string_view>

#include "bridge/request_context.hpp"

namespace quorvel::bridge {

using Handler = Task<void> (*)(const RequestContext& request);

// The handler of `action`, matched exactly (case included); nullptr for an action the
// bridge does not know, which is left unanswered.
Handler handlerFor(std::string_view action);

}  // namespace quorvel::bridge
