// The host half of the page <-> desktop protocol: the page posts one JSON request text per
// call; the bridge routes it by `action` to one handler, and answers by running
// a reply script (reply.hpp) in the page through `evalJs`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/json_text.hpp"
#include "bridge/reply.hpp"
#include "platform/loop.hpp"
#include "platform/services.hpp"
#include "platform/task.hpp"

namespace quorvel::bridge {

// Runs a script in the current page; completes once it ran. Throws when it could not.
using EvalJs = std::function<Task<void>(std::string script)>;

// Reads an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup processEnvironment();

// State shared by every request for the life of the process. It starts empty at every
// start; nothing is read back from disk.
struct BridgeState {
    std::optional<std::string> workspaceRoot;
    std::optional<Json> workspaceSession;  // always an object when present
};

// Everything a request may touch: the loop, the desktop services and the shared state.
// A missing service (its registration failed at start-up) makes its requests fail.
struct DesktopHostBridge {
    Loop& loop;
    FolderDialog* folderDialog = nullptr;
    FileDialog* fileDialog = nullptr;
    UrlLauncher* urlLauncher = nullptr;
    EnvLookup env = processEnvironment();
    BridgeState state{};
};

// Handles one message as delivered by the web view: a text is handled as it is; any other
// JSON value is encoded to text first (and dropped if that fails).
Task<void> handleQuorvelDesktopHostMessageDynamic(DesktopHostBridge& bridge, Json message,
                                                  EvalJs evalJs);

// Parses, routes and waits for the handler. Malformed requests are dropped without a reply;
// an `action` or `requestId` of the wrong type throws (nobody waits for a page message, so
// it surfaces as an unhandled asynchronous error).
Task<void> handleQuorvelDesktopHostMessage(DesktopHostBridge& bridge, std::string raw,
                                           EvalJs evalJs);

// Builds the reply and waits until `evalJs` has run it.
Task<void> evalResolveDesktop(const std::string& requestId, const EvalJs& evalJs,
                              const ReplyFields& fields = {});

// The four forms a handler's reply takes. Like evalResolveDesktop they build the script at
// once and return the delivery; prefer them in handlers (GCC 12 mishandles braced
// temporaries inside co_await expressions).
Task<void> replyResult(const std::string& requestId, const EvalJs& evalJs, const Json& result);
Task<void> replyFile(const std::string& requestId, const EvalJs& evalJs, const Json& file);
Task<void> replyError(const std::string& requestId, const EvalJs& evalJs, const std::string& code);
Task<void> replyCancelled(const std::string& requestId, const EvalJs& evalJs);

}  // namespace quorvel::bridge
