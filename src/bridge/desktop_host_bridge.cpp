#include "bridge/desktop_host_bridge.hpp"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/handlers.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge {

EnvLookup processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
}

namespace {

const char* typeName(const Json& v) { return v.type_name(); }

// `action` and `requestId` may be absent or null; any other non-string is the page's bug.
std::optional<std::string> optionalString(const Json& request, std::string_view name) {
    const Json* v = handlers::member(request, name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        throw std::invalid_argument("request member '" + std::string(name) + "' is a " +
                                    typeName(*v) + ", not a string");
    }
    return v->get<std::string>();
}

}  // namespace

Task<void> evalResolveDesktop(const std::string& requestId, const EvalJs& evalJs,
                              const ReplyFields& fields) {
    // Not a coroutine: the script is built before anything suspends, so the caller's
    // temporaries are never kept in a coroutine frame.
    return evalJs(replyScript(requestId, fields));
}

Task<void> replyResult(const std::string& requestId, const EvalJs& evalJs, const Json& result) {
    ReplyFields fields;
    fields.result = result;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> replyFile(const std::string& requestId, const EvalJs& evalJs, const Json& file) {
    ReplyFields fields;
    fields.file = file;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> replyError(const std::string& requestId, const EvalJs& evalJs, const std::string& code) {
    ReplyFields fields;
    fields.error = code;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> replyCancelled(const std::string& requestId, const EvalJs& evalJs) {
    ReplyFields fields;
    fields.cancelled = true;
    return evalResolveDesktop(requestId, evalJs, fields);
}

Task<void> handleQuorvelDesktopHostMessageDynamic(DesktopHostBridge& bridge, Json message,
                                                  EvalJs evalJs) {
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
    co_await handleQuorvelDesktopHostMessage(bridge, std::move(raw), std::move(evalJs));
}

Task<void> handleQuorvelDesktopHostMessage(DesktopHostBridge& bridge, std::string raw,
                                           EvalJs evalJs) {
    // The parser and the value's destructor are iterative, so nesting depth is no danger here.
    Json request = parseJson(raw);
    if (request.is_discarded() || !request.is_object()) co_return;

    const std::optional<std::string> action = optionalString(request, "action");
    std::optional<std::string> requestId = optionalString(request, "requestId");
    if (!action || !requestId || requestId->empty()) co_return;

    using namespace handlers;
    std::string id = std::move(*requestId);
    const std::string& a = *action;
    if (a == "pickFiles") {
        co_await handlePickFiles(bridge, std::move(id), std::move(evalJs));
    } else if (a == "pickDirectory") {
        co_await handlePickDirectory(bridge, std::move(id), std::move(evalJs));
    } else if (a == "setWorkspaceRoot") {
        co_await handleSetWorkspaceRoot(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "writeFile") {
        co_await handleWriteFile(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "readFile") {
        co_await handleReadFile(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "fileExists") {
        co_await handleFileExists(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "getWorkspaceRoot") {
        const auto& root = bridge.state.workspaceRoot;
        co_await replyResult(id, evalJs, root ? Json(*root) : Json());
    } else if (a == "readWorkspaceSession") {
        const auto& session = bridge.state.workspaceSession;
        co_await replyResult(id, evalJs, session ? *session : Json());
    } else if (a == "persistWorkspaceSession") {
        co_await handlePersistSession(bridge, request, std::move(id), std::move(evalJs));
    } else if (a == "openExternalUrl") {
        co_await handleOpenExternalUrl(bridge, request, std::move(id), std::move(evalJs));
    }
}

const Json* handlers::member(const Json& request, std::string_view name) {
    // ordered_json looks members up by a linear scan; requests have a handful of members.
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (it.key() == name) return &*it;
    }
    return nullptr;
}

}  // namespace quorvel::bridge
