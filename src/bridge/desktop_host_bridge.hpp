// The host half of the page <-> desktop protocol: the page posts one JSON request text per
// call; the bridge routes it by `action` to one handler, and answers by running
// `window.__quorvelResolveDesktop({...});` in the page through `evalJs`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/loop.hpp"
#include "platform/services.hpp"
#include "platform/task.hpp"

namespace quorvel::bridge {

// Ordered, so replies and the session file keep members in the order they were given.
using Json = nlohmann::ordered_json;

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

// The members of one reply besides its `requestId`. A null `result` or `file` is left out.
struct ReplyFields {
    bool cancelled = false;
    std::optional<std::string> error;
    Json result;
    Json file;
};

// The reply script for one answer: "window.__quorvelResolveDesktop(" + compact JSON + ");".
std::string replyScript(const std::string& requestId, const ReplyFields& fields);

// The reply script of a success whose `file` member `writeFile` appends straight to the
// script's text, so a large member is never held twice. `sizeHint`: about how many bytes
// it appends.
std::string replyScriptWithFile(const std::string& requestId, size_t sizeHint,
                                const std::function<void(std::string& out)>& writeFile);

// Appends `text` as a compact JSON string, as the replies encode every text: the escapes
// \" \\ \b \f \n \r \t, other control characters as \u00xx, and bytes that are not
// valid UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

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

// Parses JSON text into an ordered value; a discarded value when the text is not JSON.
// Linear in the size of the text, whatever the number of members or the nesting depth.
Json parseJson(std::string_view text);

// Deepest nesting a stored or echoed JSON value may have. Deeper values are refused,
// since encoding and copying them recurse.
inline constexpr size_t kMaxJsonDepth = 512;
bool deeperThan(const Json& value, size_t limit);

}  // namespace quorvel::bridge
