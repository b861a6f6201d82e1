// The host half of the page <-> desktop protocol: the page posts one JSON request text per
// call; the bridge routes it by `action` to one handler (routes.cpp), and answers by running
// a reply script (reply.hpp) in the page through `evalJs`.
#pragma once

#include <string>

#include "bridge/bridge_state.hpp"

namespace quorvel::bridge {

// Handles one message as delivered by the web view: a text is handled as it is; any other
// JSON value is encoded to text first (and dropped if that fails). `userActivation`: the user
// pressed a key or a button in the page a moment before it posted the message, as the web
// view saw it. `textBeside`: `evalJs` also takes replies whose large text travels beside
// their JSON (reply.hpp).
Task<void> handleQuorvelDesktopHostMessageDynamic(DesktopHostBridge& bridge, Json message, EvalJs evalJs,
                                                  bool userActivation = false, bool textBeside = false);

// Parses, routes and waits for the handler. Malformed requests are dropped without a reply;
// an `action` or `requestId` of the wrong type throws (nobody waits for a page message, so
// it surfaces as an unhandled asynchronous error).
Task<void> handleQuorvelDesktopHostMessage(DesktopHostBridge& bridge, std::string raw, EvalJs evalJs,
                                           bool userActivation = false, bool textBeside = false);

}  // namespace quorvel::bridge
